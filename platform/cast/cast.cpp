/*
 * Keeps the shared cast context, which tracks known receivers, derives the cast state from them
 * and from the session manager, and posts notifications when either changes. Discovery settings
 * are stored beforehand and read once, when setSharedInstance creates the context and starts
 * discovery. The session manager owns the one DeviceConnection and turns its connected, media
 * status and ended events into the current CastSession, whose remote media client it attaches to
 * that connection. Every path that changes devices or session ends in refreshCastState, so the
 * state and its notification stay in step.
 */
#include "platform/cast/cast.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "platform/cast/connection.h"
#include "platform/cast/dnssd.h"
#include "platform/cast/payload.h"
#include "platform/foundation/notification_center.h"
#include "platform/sdks/call_log.h"

namespace zv::cast {
namespace {

// Function-local statics are built on first use, so they exist before any caller needs them.
std::unique_ptr<CastContext>& sharedContext() {
    static std::unique_ptr<CastContext> context;
    return context;
}

CastContext::DiscoverySettings& discoverySettings() {
    static CastContext::DiscoverySettings settings;
    return settings;
}

}  // namespace

Logger& Logger::sharedInstance() {
    static Logger logger;
    return logger;
}

void Logger::setDelegate(LoggerDelegate* delegate) {
    delegate_ = delegate;
    // Only whether a delegate is set is recorded, never the pointer itself.
    sdks::recordCall("cast.logger.setDelegate", delegate ? "set" : "none");
}

void Logger::log(const std::string& message, const std::string& function) {
    // With no delegate the message is dropped.
    if (delegate_) delegate_->logMessage(message, function);
}

int RemoteMediaClient::loadMedia(const MediaInformation& media) {
    // The request is kept even when nothing is sent, so loadRequests() also lists loads made
    // without a session.
    loads_.push_back(media);
    if (!connection_) return 0;
    return connection_->sendMedia({{"type", "LOAD"}, {"media", mediaJson(media)}, {"autoplay", true}});
}

int RemoteMediaClient::command(const char* type, double position) {
    // A mediaSessionId of 0 means the receiver has reported no media, so there is nothing to act
    // on and 0 is returned. A negative position, the default, leaves currentTime out of the
    // payload.
    if (!connection_ || !status_ || status_->mediaSessionId == 0) return 0;
    nlohmann::json payload = {{"type", type}, {"mediaSessionId", status_->mediaSessionId}};
    if (position >= 0) payload["currentTime"] = position;
    return connection_->sendMedia(std::move(payload));
}

int RemoteMediaClient::play() { return command("PLAY"); }
int RemoteMediaClient::pause() { return command("PAUSE"); }
// Negative positions are clamped to 0, so a SEEK always carries currentTime; seek(-3) sends
// currentTime 0.
int RemoteMediaClient::seek(double position) { return command("SEEK", position < 0 ? 0 : position); }
int RemoteMediaClient::stop() { return command("STOP"); }

int RemoteMediaClient::requestStatus() {
    if (!connection_) return 0;
    return connection_->sendMedia({{"type", "GET_STATUS"}});
}

void RemoteMediaClient::receive(const MediaStatus& status) {
    MediaStatus next = status;
    // A status for a newer request may leave the media out; keep what we knew.
    if (!next.media && status_ && status_->mediaSessionId == next.mediaSessionId) {
        next.media = status_->media;
        if (!next.duration) next.duration = status_->duration;
    }
    status_ = std::move(next);
    NotificationCenter::defaultCenter().post(kMediaStatusDidUpdateNotification, this, {});
}

SessionManager::SessionManager() = default;
SessionManager::~SessionManager() {
    // The client may outlive the session through its shared_ptr, so it is detached from the
    // connection before that connection is destroyed.
    if (currentSession_)
        if (auto* client = currentSession_->remoteMediaClient()) client->attach(nullptr);
}

void SessionManager::startSession(const Device& device) {
    // An existing session or attempt is closed without stopping the receiver application.
    if (connection_ || currentSession_) endSession(false);
    if (!context_) return;
    lastEndReason_.clear();
    // Set before the connection starts so that refreshCastState below reports Connecting.
    connecting_ = device;
    Logger::sharedInstance().log("connecting to " + device.friendlyName, "SessionManager::startSession");
    ConnectionEvents events;
    events.connected = [this, device](const std::string& sessionId, const std::string&) {
        auto session = std::make_shared<CastSession>(device);
        session->setSessionID(sessionId);
        // The client sends through connection_, which stays owned by this manager; ended()
        // detaches it again.
        if (auto* client = session->remoteMediaClient()) client->attach(connection_.get());
        connecting_.reset();
        currentSession_ = session;
        context_->refreshCastState();
    };
    events.mediaStatus = [this](const MediaStatus& status) {
        if (currentSession_)
            if (auto* client = currentSession_->remoteMediaClient()) client->receive(status);
    };
    events.ended = [this](const std::string& reason) { ended(reason); };
    // The application ID and timing are copied into the connection at this point, so later changes
    // only affect the next session.
    connection_ = std::make_unique<DeviceConnection>(device, context_->options().discoveryCriteria.applicationID,
                                                     context_->timing(), std::move(events));
    connection_->start();
    context_->refreshCastState();
}

void SessionManager::endSession(bool stopCasting) {
    if (connection_) {
        if (stopCasting) connection_->stopApplication();
        else connection_->close();
    }
    // An empty reason leaves lastEndReason_ alone. Any ended event that the connection posts
    // afterwards is dropped once connection_ is destroyed.
    ended({});
}

void SessionManager::ended(const std::string& reason) {
    if (!reason.empty()) {
        lastEndReason_ = reason;
        std::cerr << "cast: session ended: " << reason << std::endl;
        Logger::sharedInstance().log("session ended: " + reason, "SessionManager");
    }
    // Detach first: the connection is about to be destroyed and the client must not keep its
    // pointer.
    if (currentSession_)
        if (auto* client = currentSession_->remoteMediaClient()) client->attach(nullptr);
    currentSession_.reset();
    connecting_.reset();
    // Joins the network thread; it has finished or is finishing its last writes.
    connection_.reset();
    if (context_) context_->refreshCastState();
}

void CastContext::setSharedInstance(const CastOptions& options) {
    auto& context = sharedContext();
    // A second call is ignored, including its options and any discovery settings set since.
    if (context) {
        std::cerr << "cast: the shared cast context is already set; ignored\n";
        return;
    }
    context.reset(new CastContext(options));
    sdks::recordCall("cast.setSharedInstance", "applicationID=" + options.discoveryCriteria.applicationID);
    context->startDiscovery(discoverySettings());
}

void CastContext::setDiscoverySettings(DiscoverySettings settings) { discoverySettings() = std::move(settings); }

// The manager reaches the context through this back pointer to read options and timing and to
// refresh the state.
CastContext::CastContext(const CastOptions& options) : options_(options) { sessionManager_.context_ = this; }

CastContext::~CastContext() {
    // Discovery stops first so it cannot report devices while the rest is torn down. The
    // connection's thread is joined before the manager loses its context pointer.
    dnssd_.reset();
    sessionManager_.connection_.reset();
    sessionManager_.context_ = nullptr;
}

void CastContext::startDiscovery(const DiscoverySettings& settings) {
    // Configured receivers are added before the DNS-SD browser starts, so they come first in
    // devices() and take their host and port ahead of announced ones.
    for (const Device& d : settings.configured) deviceFound(d);
    if (settings.dnssd) dnssd_ = std::make_unique<DnsSdBrowser>(this);
}

void CastContext::deviceFound(const Device& device) {
    // A configured receiver that also announces itself is listed once.
    for (const Device& d : devices_)
        if (d.id != device.id && d.host == device.host && d.port == device.port) return;
    for (Device& d : devices_) {
        if (d.id == device.id) {
            // An identical report changes nothing and posts nothing; a changed one replaces the
            // entry in place.
            if (d == device) return;
            d = device;
            NotificationCenter::defaultCenter().post(kDevicesDidChangeNotification, this, {});
            return;
        }
    }
    devices_.push_back(device);
    Logger::sharedInstance().log("receiver found: " + device.friendlyName, "CastContext::deviceFound");
    NotificationCenter::defaultCenter().post(kDevicesDidChangeNotification, this, {});
    // The state is refreshed only on an addition, since an update in place does not change whether
    // any device is known.
    refreshCastState();
}

void CastContext::deviceLost(const std::string& id) {
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.id == id; });
    if (it == devices_.end()) return;
    devices_.erase(it);
    NotificationCenter::defaultCenter().post(kDevicesDidChangeNotification, this, {});
    refreshCastState();
}

void CastContext::refreshCastState() {
    // Priority: a connected session wins over an attempt in progress, which wins over whether any
    // device is known.
    if (sessionManager_.hasConnectedCastSession()) updateCastState(CastStateConnected);
    else if (sessionManager_.connectingDevice()) updateCastState(CastStateConnecting);
    else updateCastState(devices_.empty() ? CastStateNoDevicesAvailable : CastStateNotConnected);
}

CastContext* CastContext::sharedInstance() { return sharedContext().get(); }

void CastContext::resetForTesting() { sharedContext().reset(); }

void CastContext::setUseDefaultExpandedMediaControls(bool use) {
    useDefaultExpandedMediaControls_ = use;
    sdks::recordCall("cast.useDefaultExpandedMediaControls", use ? "true" : "false");
}

void CastContext::presentDefaultExpandedMediaControls() {
    // Counted on every call, even when nothing is shown.
    ++expandedControlsPresentations_;
    // An installed presenter takes precedence; otherwise the platform controls are shown only if
    // default controls were enabled.
    if (presenter_) presenter_();
    else if (useDefaultExpandedMediaControls_) presentExpandedMediaControls();
}

void CastContext::updateCastState(CastState state) {
    // Posts only on an actual change, so repeated refreshes stay silent.
    if (state == castState_) return;
    castState_ = state;
    NotificationCenter::defaultCenter().post(kCastStateDidChangeNotification, this,
                                             {{kCastStateKey, static_cast<int>(state)}});
}

}  // namespace zv::cast
