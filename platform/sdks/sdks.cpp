#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "platform/runloop/runloop.h"
#include "platform/sdks/ad_mediation.h"
#include "platform/sdks/call_log.h"
#include "platform/sdks/launch_options.h"
#include "platform/sdks/mobile_ads.h"

#include "platform/http/http_client.h"
#include "platform/images/image_loader.h"
#include "platform/sdks/second_push.h"
#include "platform/sdks/social.h"
#include "platform/sdks/store_review.h"

namespace zv::sdks {
namespace {

const char* flag(bool b) { return b ? "true" : "false"; }

std::string number(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

struct MediationState {
    bool initialized = false;
    unsigned adTypes = 0;
};
MediationState& mediation() {
    static MediationState s;
    return s;
}

struct SecondPushState {
    bool initialized = false;
    std::string appId;
};
SecondPushState& secondPush() {
    static SecondPushState s;
    return s;
}

bool& audienceTracking() {
    static bool b = false;
    return b;
}

int& reviewRequests() {
    static int n = 0;
    return n;
}

}  // namespace

std::string describeLaunchOptions(const std::optional<LaunchOptions>& options) {
    if (!options) return "none";
    std::string out = "[";
    for (const auto& [key, value] : *options) {
        if (out.size() > 1) out += ',';
        out += key;
    }
    return out + "]";
}

// Mobile ads

void AudioVideoManager::setAudioSessionIsApplicationManaged(bool managed) {
    applicationManaged_ = managed;
    recordCall("ads.audioSessionIsApplicationManaged", flag(managed));
}

MobileAds& MobileAds::sharedInstance() {
    static MobileAds ads;
    return ads;
}

void MobileAds::start(std::function<void()> completion) {
    started_ = true;
    recordCall("ads.start", completion ? "completion" : "");
    if (completion) dispatchMain(std::move(completion));
}

void MobileAds::resetForTesting() {
    started_ = false;
    audioVideoManager_ = AudioVideoManager{};
    creativeEndpoint_.clear();
}

std::optional<Creative> parseCreative(std::string_view body) {
    if (body.size() > kMaxCreativeBytes) return std::nullopt;
    auto value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    auto address = [&](const char* key) -> std::optional<std::string> {
        auto it = value.find(key);
        if (it == value.end() || !it->is_string()) return std::nullopt;
        const auto& text = it->get_ref<const std::string&>();
        if (text.size() > kMaxCreativeAddress) return std::nullopt;
        if (text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0) return std::nullopt;
        return text;
    };
    auto image = address("image");
    auto click = address("click");
    if (!image || !click) return std::nullopt;
    return Creative{*image, *click};
}

BannerView::BannerView() { setUp(); }
BannerView::BannerView(const ui::Rect& frame) : ui::View(frame) { setUp(); }

void BannerView::setUp() {
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setFrame(bounds());
    imageView_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
    imageView_->setContentMode(ui::ContentMode::scaleAspectFit);
    addSubview(imageView_);
    setHidden(true);
}

void BannerView::clicked() {
    if (shown_) recordCall("ads.banner.click", shown_->click);
}

void BannerView::showCreative(const Creative& creative) {
    const std::uint64_t generation = generation_;
    std::weak_ptr<BannerView> weak = self<BannerView>();
    images::ImageLoader::shared().load(creative.image, [weak, generation, creative](const images::ImageResult& r) {
        auto me = weak.lock();
        if (!me || me->generation_ != generation) return;
        const auto* decoded = std::get_if<images::ImagePtr>(&r);
        if (!decoded || !*decoded) {
            me->loadState_ = LoadState::failed;
            return;
        }
        auto buffer = std::make_shared<ui::PixelBuffer>();
        buffer->width = (*decoded)->width;
        buffer->height = (*decoded)->height;
        buffer->stride = (*decoded)->stride;
        buffer->pixels = (*decoded)->pixels;
        // Drawn at the screen's scale: a 640 x 100 picture fills 320 x 50 points.
        me->imageView_->setImage(ui::Image(buffer, 2));
        me->shown_ = creative;
        if (me->gestureRecognizers().empty()) {
            auto tap = std::make_shared<ui::TapGestureRecognizer>();
            tap->addTarget(me, &BannerView::clicked);
            me->addGestureRecognizer(tap);
        }
        me->setHidden(false);
        me->loadState_ = LoadState::shown;
    });
}

void BannerView::setAdUnitID(std::string unitID) {
    adUnitID_ = std::move(unitID);
    recordCall("ads.banner.adUnitID", adUnitID_);
}

void BannerView::setAdSize(AdSize size) {
    adSize_ = size;
    recordCall("ads.banner.adSize",
               number(size.width) + "x" + number(size.height) + " flags=" + std::to_string(size.flags));
}

void BannerView::setRootViewController(const void* controller) {
    rootViewController_ = controller;
    recordCall("ads.banner.rootViewController", controller ? "set" : "none");
}

void BannerView::loadRequest(const AdRequest&) {
    ++loads_;
    recordCall("ads.banner.load", "unit=" + adUnitID_);
    const std::string& endpoint = MobileAds::sharedInstance().creativeEndpoint();
    const std::uint64_t generation = ++generation_;
    loadState_ = LoadState::none;
    if (endpoint.empty()) return;
    loadState_ = LoadState::loading;
    http::Request request;
    request.url = endpoint;
    request.timeout = 15;
    std::weak_ptr<BannerView> weak = self<BannerView>();
    http::Client::shared().send(std::move(request), [weak, generation](http::Result result) {
        auto me = weak.lock();
        if (!me || me->generation_ != generation) return;
        const auto* response = std::get_if<http::Response>(&result);
        auto creative = response && response->status == 200 ? parseCreative(response->body) : std::nullopt;
        if (creative) me->showCreative(*creative);
        else me->loadState_ = LoadState::failed;
    });
}

// Mediation

void AdMediation::initWithAppKey(const std::string& appKey, unsigned adTypes) {
    mediation() = {true, adTypes};
    recordCall("mediation.init", "keyLength=" + std::to_string(appKey.size()) + " mask=" + std::to_string(adTypes));
}

bool AdMediation::isInitialized() { return mediation().initialized; }
unsigned AdMediation::adTypes() { return mediation().adTypes; }
void AdMediation::resetForTesting() { mediation() = {}; }

// Social network

SocialApplicationDelegate& SocialApplicationDelegate::sharedInstance() {
    static SocialApplicationDelegate d;
    return d;
}

bool SocialApplicationDelegate::didFinishLaunching(const void*, const std::optional<LaunchOptions>& options) {
    recordCall("social.didFinishLaunching", "options=" + describeLaunchOptions(options));
    return true;
}

AppEvents& AppEvents::shared() {
    static AppEvents e;
    return e;
}

void AppEvents::activateApp() {
    ++activations_;
    recordCall("social.activateApp");
}

SocialSettings& SocialSettings::shared() {
    static SocialSettings s;
    return s;
}

void SocialSettings::setAdvertiserTrackingEnabled(bool enabled) {
    tracking_ = enabled;
    recordCall("social.advertiserTrackingEnabled", flag(enabled));
}

void AudienceNetworkSettings::setAdvertiserTrackingEnabled(bool enabled) {
    audienceTracking() = enabled;
    recordCall("social.audienceNetwork.advertiserTrackingEnabled", flag(enabled));
}

bool AudienceNetworkSettings::isAdvertiserTrackingEnabled() { return audienceTracking(); }
void AudienceNetworkSettings::resetForTesting() { audienceTracking() = false; }

// Second push service

void SecondPush::initialize(const std::optional<LaunchOptions>& options) {
    secondPush().initialized = true;
    recordCall("push2.initialize", "options=" + describeLaunchOptions(options));
}

void SecondPush::setAppId(const std::string& appId) {
    secondPush().appId = appId;
    recordCall("push2.setAppId", "length=" + std::to_string(appId.size()));
}

bool SecondPush::isInitialized() { return secondPush().initialized; }
const std::string& SecondPush::appId() { return secondPush().appId; }
void SecondPush::resetForTesting() { secondPush() = {}; }

// Rating prompt

void StoreReview::requestReview() {
    ++reviewRequests();
    recordCall("review.requestReview");
}

int StoreReview::requestCount() { return reviewRequests(); }
void StoreReview::resetForTesting() { reviewRequests() = 0; }

}  // namespace zv::sdks
