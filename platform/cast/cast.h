#pragma once
// The sender side of casting: the shared cast context with its cast state and
// the notification of its changes, the session manager, the remote media
// client and the media description. No device is reachable yet, so the state
// stays "no devices available" and there is no session; the device side
// moves them later. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zv::cast {

// The default media receiver application.
inline constexpr const char* kDefaultMediaReceiverApplicationID = "CC1AD845";

// Posted through NotificationCenter::defaultCenter() with the shared cast
// context as sender whenever the cast state changes; userInfo[kCastStateKey]
// holds the new state as an int.
inline constexpr const char* kCastStateDidChangeNotification = "zv.cast.castStateDidChange";
inline constexpr const char* kCastStateKey = "castState";

enum CastState : int {
    CastStateNoDevicesAvailable = 0,
    CastStateNotConnected = 1,
    CastStateConnecting = 2,
    CastStateConnected = 3,
};

struct DiscoveryCriteria {
    explicit DiscoveryCriteria(std::string applicationID) : applicationID(std::move(applicationID)) {}
    std::string applicationID;
};

struct CastOptions {
    explicit CastOptions(DiscoveryCriteria criteria) : discoveryCriteria(std::move(criteria)) {}
    DiscoveryCriteria discoveryCriteria;
};

class LoggerDelegate {
public:
    virtual ~LoggerDelegate() = default;
    virtual void logMessage(const std::string& message, const std::string& function) {}
};

class Logger {
public:
    static Logger& sharedInstance();
    void setDelegate(LoggerDelegate* delegate);
    LoggerDelegate* delegate() const { return delegate_; }
    // Hands a message of the cast layer to the delegate, if any.
    void log(const std::string& message, const std::string& function = {});

private:
    LoggerDelegate* delegate_ = nullptr;
};

// Media description

enum class MediaStreamType { None, Buffered, Live, Unknown };
// The name the Cast media protocol uses ("NONE", "BUFFERED", "LIVE", "UNKNOWN").
const char* streamTypeName(MediaStreamType type);

enum MediaMetadataType : int { MediaMetadataTypeGeneric = 0 };

inline constexpr const char* kMetadataKeyTitle = "title";
inline constexpr const char* kMetadataKeySubtitle = "subtitle";

struct Image {
    std::string url;
    int width = 0;
    int height = 0;
    bool operator==(const Image&) const = default;
};

class MediaMetadata {
public:
    explicit MediaMetadata(MediaMetadataType type = MediaMetadataTypeGeneric) : type_(type) {}
    MediaMetadataType metadataType() const { return type_; }
    void setString(const std::string& value, const std::string& key) { strings_[key] = value; }
    std::optional<std::string> stringForKey(const std::string& key) const;
    void addImage(Image image) { images_.push_back(std::move(image)); }
    const std::vector<Image>& images() const { return images_; }

private:
    MediaMetadataType type_;
    std::map<std::string, std::string> strings_;
    std::vector<Image> images_;
};

struct MediaInformation {
    std::string contentURL;
    MediaStreamType streamType = MediaStreamType::None;
    std::string contentType;
    std::optional<MediaMetadata> metadata;
};

class MediaInformationBuilder {
public:
    explicit MediaInformationBuilder(std::string contentURL) { info_.contentURL = std::move(contentURL); }
    MediaInformationBuilder& streamType(MediaStreamType type) {
        info_.streamType = type;
        return *this;
    }
    MediaInformationBuilder& contentType(std::string type) {
        info_.contentType = std::move(type);
        return *this;
    }
    MediaInformationBuilder& metadata(MediaMetadata metadata) {
        info_.metadata = std::move(metadata);
        return *this;
    }
    MediaInformation build() const { return info_; }

private:
    MediaInformation info_;
};

// Sessions

class RemoteMediaClient {
public:
    virtual ~RemoteMediaClient() = default;
    // Asks the receiver to load `media`; returns an id for the request.
    // Recorded in `loadRequests()`; the device side sends it.
    virtual int loadMedia(const MediaInformation& media);
    const std::vector<MediaInformation>& loadRequests() const { return loads_; }

private:
    std::vector<MediaInformation> loads_;
};

class CastSession {
public:
    virtual ~CastSession() = default;
    // May be none (a session that lost its media channel).
    virtual RemoteMediaClient* remoteMediaClient() { return remoteMediaClient_.get(); }
    void setRemoteMediaClient(std::shared_ptr<RemoteMediaClient> client) { remoteMediaClient_ = std::move(client); }

private:
    std::shared_ptr<RemoteMediaClient> remoteMediaClient_ = std::make_shared<RemoteMediaClient>();
};

class SessionManager {
public:
    bool hasConnectedCastSession() const { return currentSession_ != nullptr; }
    std::shared_ptr<CastSession> currentCastSession() const { return currentSession_; }

    // Tests only, until sessions come from devices.
    void setCurrentCastSessionForTesting(std::shared_ptr<CastSession> session) { currentSession_ = std::move(session); }

private:
    std::shared_ptr<CastSession> currentSession_;
};

class CastContext {
public:
    // Installs the shared context; later calls are ignored (one console line).
    static void setSharedInstance(const CastOptions& options);
    // None until setSharedInstance.
    static CastContext* sharedInstance();

    const CastOptions& options() const { return options_; }
    CastState castState() const { return castState_; }
    SessionManager& sessionManager() { return sessionManager_; }

    void setUseDefaultExpandedMediaControls(bool use);
    bool useDefaultExpandedMediaControls() const { return useDefaultExpandedMediaControls_; }

    // The view layer installs what shows the controls; until then a
    // presentation is only counted.
    void presentDefaultExpandedMediaControls();
    int expandedControlsPresentations() const { return expandedControlsPresentations_; }
    void setExpandedControlsPresenter(std::function<void()> presenter) { presenter_ = std::move(presenter); }

    // Tests only, until the state comes from devices: sets the state,
    // posting the notification when it changes.
    void setCastStateForTesting(CastState state) { updateCastState(state); }
    // Tests only: removes the shared context.
    static void resetForTesting();

private:
    explicit CastContext(const CastOptions& options) : options_(options) {}
    void updateCastState(CastState state);

    CastOptions options_;
    CastState castState_ = CastStateNoDevicesAvailable;
    SessionManager sessionManager_;
    bool useDefaultExpandedMediaControls_ = false;
    int expandedControlsPresentations_ = 0;
    std::function<void()> presenter_;
};

}  // namespace zv::cast
