#include <optional>
#include <string>

#include "platform/runloop/runloop.h"
#include "platform/sdks/ad_mediation.h"
#include "platform/sdks/call_log.h"
#include "platform/sdks/launch_options.h"
#include "platform/sdks/mobile_ads.h"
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
