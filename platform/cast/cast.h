#pragma once
// The sender side of casting: the shared cast context with its cast state and
// the notification of its changes, discovery of receivers, the session
// manager, the remote media client and the media description. The device
// side (connection.h) runs on network threads and reports here on the main
// queue. Main thread only.
//
// Threads: main thread only (see above); debug builds assert it where the
// device side's reports arrive.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zv::cast {

// Shows the platform's expanded controls over the key window's top screen
// (expanded_controls.cpp).
void presentExpandedMediaControls();

// The default media receiver application.
inline constexpr const char* kDefaultMediaReceiverApplicationID = "CC1AD845";

// Posted through NotificationCenter::defaultCenter() with the shared cast
// context as sender whenever the cast state changes; userInfo[kCastStateKey]
// holds the new state as an int.
inline constexpr const char* kCastStateDidChangeNotification = "zv.cast.castStateDidChange";
inline constexpr const char* kCastStateKey = "castState";
// Posted with the remote media client as sender on every MEDIA_STATUS.
inline constexpr const char* kMediaStatusDidUpdateNotification = "zv.cast.mediaStatusDidUpdate";
// Posted with the shared cast context as sender when the list of receivers changes.
inline constexpr const char* kDevicesDidChangeNotification = "zv.cast.devicesDidChange";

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

// A receiver on the network.
struct Device {
    std::string id;            // unique per receiver ("host:port" for configured ones)
    std::string friendlyName;  // what the list shows
    std::string host;
    int port = 8009;
    bool operator==(const Device&) const = default;
};

// Parses the configured receivers: entries separated by commas, each
// "host:port", "[v6-address]:port" or "Name@host:port". Entries that do
// not parse are skipped and named in `rejected`.
std::vector<Device> parseConfiguredReceivers(const std::string& text, std::vector<std::string>* rejected = nullptr);

// Seconds the device side waits.
struct CastTiming {
    double connectTimeout = 5;     // TCP + TLS, and any single write
    double heartbeatInterval = 5;  // between our PINGs
    double heartbeatTimeout = 15;  // silence after which the receiver is taken as gone
    double requestTimeout = 20;    // for the receiver application to start
};

class LoggerDelegate {
public:
    virtual ~LoggerDelegate() = default;
    virtual void logMessage(const std::string& message, const std::string& function) {}
};

class Logger {
public:
    static Logger& sharedInstance();
    // Not owned: whoever sets a delegate sets nullptr before destroying it
    // (the application's delegate lives as long as the process).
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

// What the receiver last reported about its media.
struct MediaStatus {
    std::int64_t mediaSessionId = 0;
    std::string playerState;  // "IDLE", "PLAYING", "PAUSED", "BUFFERING"
    std::string idleReason;
    double currentTime = 0;
    std::optional<double> duration;
    std::optional<MediaInformation> media;
};

// Sessions

class DeviceConnection;

class RemoteMediaClient {
public:
    virtual ~RemoteMediaClient() = default;
    // Asks the receiver to load `media`; returns an id for the request (0
    // when the session has no connection). Every request is also kept in
    // `loadRequests()`.
    virtual int loadMedia(const MediaInformation& media);
    const std::vector<MediaInformation>& loadRequests() const { return loads_; }

    // Commands on the media the receiver has; 0 when there is none to act on.
    int play();
    int pause();
    int seek(double position);
    int stop();
    int requestStatus();

    // The receiver's last MEDIA_STATUS, none before the first.
    const std::optional<MediaStatus>& mediaStatus() const { return status_; }

    // The device side: where requests go, and the statuses that come back.
    // Not owned: the session manager attaches its connection and detaches it
    // (nullptr) before the connection goes.
    void attach(DeviceConnection* connection) { connection_ = connection; }
    void receive(const MediaStatus& status);

private:
    int command(const char* type, double position = -1);
    std::vector<MediaInformation> loads_;
    DeviceConnection* connection_ = nullptr;
    std::optional<MediaStatus> status_;
};

class CastSession {
public:
    CastSession() = default;
    explicit CastSession(Device device) : device_(std::move(device)) {}
    virtual ~CastSession() = default;
    const Device& device() const { return device_; }
    const std::string& sessionID() const { return sessionID_; }
    void setSessionID(std::string id) { sessionID_ = std::move(id); }
    // May be none (a session that lost its media channel).
    virtual RemoteMediaClient* remoteMediaClient() { return remoteMediaClient_.get(); }
    void setRemoteMediaClient(std::shared_ptr<RemoteMediaClient> client) { remoteMediaClient_ = std::move(client); }

private:
    Device device_;
    std::string sessionID_;
    std::shared_ptr<RemoteMediaClient> remoteMediaClient_ = std::make_shared<RemoteMediaClient>();
};

class CastContext;

class SessionManager {
public:
    SessionManager();
    ~SessionManager();
    bool hasConnectedCastSession() const { return currentSession_ != nullptr; }
    std::shared_ptr<CastSession> currentCastSession() const { return currentSession_; }
    // The receiver being connected to, while the state is "connecting".
    const std::optional<Device>& connectingDevice() const { return connecting_; }

    // Connects to `device` (ending any session first): launches the
    // receiver application and connects to it.
    void startSession(const Device& device);
    // Ends the session (or the attempt); `stopCasting` also stops the
    // receiver application.
    void endSession(bool stopCasting);
    // Why the last session or attempt ended by itself, empty otherwise.
    const std::string& lastEndReason() const { return lastEndReason_; }

    // Tests only: a session with no device behind it.
    void setCurrentCastSessionForTesting(std::shared_ptr<CastSession> session) { currentSession_ = std::move(session); }

private:
    friend class CastContext;
    void ended(const std::string& reason);
    CastContext* context_ = nullptr;  // the context that owns this manager
    std::shared_ptr<CastSession> currentSession_;
    std::optional<Device> connecting_;
    std::unique_ptr<DeviceConnection> connection_;
    std::string lastEndReason_;
};

class DnsSdBrowser;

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

    // Receivers known now: configured ones first, then those found by DNS-SD.
    const std::vector<Device>& devices() const { return devices_; }
    // The discovery sources report here (main thread).
    void deviceFound(const Device& device);
    void deviceLost(const std::string& id);

    const CastTiming& timing() const { return timing_; }
    void setTiming(const CastTiming& timing) { timing_ = timing; }

    // Derives the state from devices and session and posts on a change.
    void refreshCastState();

    // Tests only: sets the state, posting the notification when it changes.
    void setCastStateForTesting(CastState state) { updateCastState(state); }
    // Tests only: removes the shared context.
    static void resetForTesting();
    ~CastContext();

    // Where receivers come from; read once when the shared context is set.
    struct DiscoverySettings {
        std::vector<Device> configured;
        bool dnssd = true;
    };
    static void setDiscoverySettings(DiscoverySettings settings);

private:
    explicit CastContext(const CastOptions& options);
    void updateCastState(CastState state);
    void startDiscovery(const DiscoverySettings& settings);

    CastOptions options_;
    std::vector<Device> devices_;
    CastTiming timing_;
    std::unique_ptr<DnsSdBrowser> dnssd_;
    CastState castState_ = CastStateNoDevicesAvailable;
    SessionManager sessionManager_;
    bool useDefaultExpandedMediaControls_ = false;
    int expandedControlsPresentations_ = 0;
    std::function<void()> presenter_;
};

}  // namespace zv::cast
