#include "platform/cast/cast.h"

#include <iostream>

#include "platform/foundation/notification_center.h"
#include "platform/sdks/call_log.h"

namespace zv::cast {
namespace {

std::unique_ptr<CastContext>& sharedContext() {
    static std::unique_ptr<CastContext> context;
    return context;
}

}  // namespace

Logger& Logger::sharedInstance() {
    static Logger logger;
    return logger;
}

void Logger::setDelegate(LoggerDelegate* delegate) {
    delegate_ = delegate;
    sdks::recordCall("cast.logger.setDelegate", delegate ? "set" : "none");
}

void Logger::log(const std::string& message, const std::string& function) {
    if (delegate_) delegate_->logMessage(message, function);
}

const char* streamTypeName(MediaStreamType type) {
    switch (type) {
    case MediaStreamType::None: return "NONE";
    case MediaStreamType::Buffered: return "BUFFERED";
    case MediaStreamType::Live: return "LIVE";
    case MediaStreamType::Unknown: break;
    }
    return "UNKNOWN";
}

std::optional<std::string> MediaMetadata::stringForKey(const std::string& key) const {
    auto it = strings_.find(key);
    if (it == strings_.end()) return std::nullopt;
    return it->second;
}

int RemoteMediaClient::loadMedia(const MediaInformation& media) {
    loads_.push_back(media);
    return static_cast<int>(loads_.size());
}

void CastContext::setSharedInstance(const CastOptions& options) {
    auto& context = sharedContext();
    if (context) {
        std::cerr << "cast: the shared cast context is already set; ignored\n";
        return;
    }
    context.reset(new CastContext(options));
    sdks::recordCall("cast.setSharedInstance", "applicationID=" + options.discoveryCriteria.applicationID);
}

CastContext* CastContext::sharedInstance() { return sharedContext().get(); }

void CastContext::resetForTesting() { sharedContext().reset(); }

void CastContext::setUseDefaultExpandedMediaControls(bool use) {
    useDefaultExpandedMediaControls_ = use;
    sdks::recordCall("cast.useDefaultExpandedMediaControls", use ? "true" : "false");
}

void CastContext::presentDefaultExpandedMediaControls() {
    ++expandedControlsPresentations_;
    if (presenter_) presenter_();
}

void CastContext::updateCastState(CastState state) {
    if (state == castState_) return;
    castState_ = state;
    NotificationCenter::defaultCenter().post(kCastStateDidChangeNotification, this,
                                             {{kCastStateKey, static_cast<int>(state)}});
}

}  // namespace zv::cast
