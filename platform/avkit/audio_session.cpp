#include "platform/avkit/audio_session.h"

#include <utility>

namespace zv::av {

AVAudioSession& AVAudioSession::sharedInstance() {
    static AVAudioSession session;
    return session;
}

bool AVAudioSession::takeFailure(Step step, std::string* error) {
    auto& failure = step == Step::setCategory ? failCategory_ : failActive_;
    if (!failure) return false;
    if (error) *error = std::move(*failure);
    failure.reset();
    return true;
}

bool AVAudioSession::setCategory(const std::string& category, std::string* error) {
    Call call{Call::Kind::setCategory, category};
    static const char* const known[] = {
        AVAudioSessionCategoryAmbient, AVAudioSessionCategorySoloAmbient, AVAudioSessionCategoryPlayback,
        AVAudioSessionCategoryRecord,  AVAudioSessionCategoryPlayAndRecord, AVAudioSessionCategoryMultiRoute,
    };
    bool isKnown = false;
    for (const char* name : known) isKnown = isKnown || category == name;
    if (takeFailure(Step::setCategory, error)) {
        call.succeeded = false;
    } else if (!isKnown) {
        if (error) *error = "The operation couldn't be completed: unknown audio session category \"" + category + "\".";
        call.succeeded = false;
    } else {
        category_ = category;
        call.succeeded = true;
    }
    calls_.push_back(std::move(call));
    return calls_.back().succeeded;
}

bool AVAudioSession::setActive(bool active, unsigned options, std::string* error) {
    Call call{Call::Kind::setActive};
    call.active = active;
    call.options = options;
    call.succeeded = !takeFailure(Step::setActive, error);
    if (call.succeeded) active_ = active;
    calls_.push_back(std::move(call));
    return calls_.back().succeeded;
}

void AVAudioSession::failNext(Step step, std::string description) {
    (step == Step::setCategory ? failCategory_ : failActive_) = std::move(description);
}

void AVAudioSession::reset() {
    category_ = AVAudioSessionCategorySoloAmbient;
    active_ = false;
    calls_.clear();
    failCategory_.reset();
    failActive_.reset();
}

}  // namespace zv::av
