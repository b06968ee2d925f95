#pragma once
// Mobile-ads SDK layer. There is no ad network behind it: it records what the
// application asks (start, audio session, the banner's set-up and load) and
// shows nothing.
#include <functional>
#include <string>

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

    // Tests only: back to the state of a new process.
    void resetForTesting();

private:
    bool started_ = false;
    AudioVideoManager audioVideoManager_;
};

struct AdSize {
    double width = 0;
    double height = 0;
    unsigned flags = 0;
};

struct AdRequest {};

// The banner as a plain object; the view layer places it.
class BannerView {
public:
    void setAdUnitID(std::string unitID);
    const std::string& adUnitID() const { return adUnitID_; }
    void setAdSize(AdSize size);
    const AdSize& adSize() const { return adSize_; }
    void setRootViewController(const void* controller);
    const void* rootViewController() const { return rootViewController_; }
    // Recorded; no ad is fetched.
    void loadRequest(const AdRequest& request);
    int loadCount() const { return loads_; }

private:
    std::string adUnitID_;
    AdSize adSize_;
    const void* rootViewController_ = nullptr;
    int loads_ = 0;
};

}  // namespace zv::sdks
