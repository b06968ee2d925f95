#pragma once
// Mobile-ads SDK layer. There is no ad network behind it: it records what the
// application asks (start, audio session, the banner's set-up and load); the
// banner shows the creative of a configured endpoint, when there is one.
//
// Threads: main thread only.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/uikit/uikit.h"

namespace zv::sdks {

class AudioVideoManager {
public:
    void setAudioSessionIsApplicationManaged(bool managed);
    bool audioSessionIsApplicationManaged() const { return applicationManaged_; }

private:
    bool applicationManaged_ = false;
};

class MobileAds {
public:
    static MobileAds& sharedInstance();

    // `completion`, when given, runs on the main queue.
    void start(std::function<void()> completion = {});
    bool isStarted() const { return started_; }
    AudioVideoManager& audioVideoManager() { return audioVideoManager_; }

    // Where banners fetch their creative (JSON: "image", "click"); empty:
    // banners show nothing.
    void setCreativeEndpoint(std::string address) { creativeEndpoint_ = std::move(address); }
    const std::string& creativeEndpoint() const { return creativeEndpoint_; }

    // Tests only: back to the state of a new process.
    void resetForTesting();

private:
    bool started_ = false;
    AudioVideoManager audioVideoManager_;
    std::string creativeEndpoint_;
};

// A banner's creative, as the ad endpoint describes it.
struct Creative {
    std::string image;  // http or https address of the picture
    std::string click;  // http or https address the banner leads to
};
inline constexpr std::size_t kMaxCreativeBytes = 16 * 1024;
inline constexpr std::size_t kMaxCreativeAddress = 2048;
// Reads the endpoint's answer; none for anything but a JSON object whose
// "image" and "click" are http(s) addresses of at most kMaxCreativeAddress
// bytes, or for an answer larger than kMaxCreativeBytes.
std::optional<Creative> parseCreative(std::string_view body);

struct AdSize {
    double width = 0;
    double height = 0;
    unsigned flags = 0;
};

struct AdRequest {};

// The banner: a view holding an image view. Hidden until a creative's
// picture has arrived; a missing endpoint, a failed request, a bad answer
// or a bad picture leave it hidden.
class BannerView : public ui::View {
public:
    ZV_CLASS(BannerView)
    BannerView();
    explicit BannerView(const ui::Rect& frame);

    void setAdUnitID(std::string unitID);
    const std::string& adUnitID() const { return adUnitID_; }
    void setAdSize(AdSize size);
    const AdSize& adSize() const { return adSize_; }
    void setRootViewController(const void* controller);
    const void* rootViewController() const { return rootViewController_; }
    // Recorded; fetches the creative when an endpoint is configured.
    void loadRequest(const AdRequest& request);
    int loadCount() const { return loads_; }

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    // Where the last load stands; `none` with no endpoint.
    enum class LoadState { none, loading, shown, failed };
    LoadState loadState() const { return loadState_; }
    // The creative on show (none until its picture arrived).
    const std::optional<Creative>& creative() const { return shown_; }

private:
    void setUp();
    void showCreative(const Creative& creative);
    void clicked();
    std::shared_ptr<ui::ImageView> imageView_;
    std::optional<Creative> shown_;
    std::uint64_t generation_ = 0;
    LoadState loadState_ = LoadState::none;
    std::string adUnitID_;
    AdSize adSize_;
    const void* rootViewController_ = nullptr;
    int loads_ = 0;
};

}  // namespace zv::sdks
