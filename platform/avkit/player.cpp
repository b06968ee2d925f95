#include "platform/avkit/player.h"

#include <malloc.h>

#include <clocale>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/avkit/mpv_library.h"
#include "platform/runloop/runloop.h"

namespace zv::av {

namespace {

// Only reached once a player has loaded the library.
const detail::MpvLibrary& lib() { return *detail::mpvLibrary(); }

std::mutex gAudioMutex;
std::string gAudioOutput;  // guarded by gAudioMutex

bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
    for (std::size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

void Player::setAudioOutput(std::string ao) {
    std::lock_guard lock(gAudioMutex);
    gAudioOutput = std::move(ao);
}

std::string Player::audioOutput() {
    {
        std::lock_guard lock(gAudioMutex);
        if (!gAudioOutput.empty()) return gAudioOutput;
    }
    const char* env = std::getenv("ZORIVEL_AO");
    return env ? env : "";
}

bool Player::isPlayableAddress(const std::string& url) {
    std::size_t hostStart;
    if (startsWithIgnoringCase(url, "http://"))
        hostStart = 7;
    else if (startsWithIgnoringCase(url, "https://"))
        hostStart = 8;
    else
        return false;
    // Spaces and control characters have no place in an address; mpv would
    // pass them on to the server as they are.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    const std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    std::string authority = url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    return !authority.empty() && authority[0] != ':';
}

struct Player::Core : std::enable_shared_from_this<Core> {
    // What mpv's threads see: they only post to the main queue. Outlives the
    // mpv handle, so a late callback never touches freed memory. Every call
    // posts (no coalescing flag): a dropped task (MainQueue::reset) then
    // cannot leave the player deaf, and the calls are few (events, frames).
    struct Bridge {
        std::weak_ptr<Core> core;
    };

    Player* owner = nullptr;
    std::string url;
    mpv_handle* mpv = nullptr;
    mpv_render_context* render = nullptr;
    std::unique_ptr<Bridge> bridge;
    bool closed = false;

    double rate = 0;
    PlayerStatus status = PlayerStatus::unknown;
    TimeControlStatus timeControl = TimeControlStatus::paused;
    std::string error;
    bool coreIdle = true;
    std::optional<double> duration;
    std::optional<double> mpvDuration;
    bool seekable = false;
    bool partiallySeekable = false;
    bool frameAvailable = false;
    static constexpr std::uint64_t kPauseChange = 1;  // reply id of our pause changes
    int pendingPauseChanges = 0;
    static constexpr std::uint64_t kSeek = 2;  // reply id of our seeks
    std::optional<double> seekTarget;  // until mpv has restarted playback there

    std::map<std::uint64_t, Observer> observers;
    std::uint64_t nextObserverId = 1;

    ~Core() { shutdown(); }

    static void onWakeup(void* context) {
        auto* bridge = static_cast<Bridge*>(context);
        MainQueue::main().async([weak = bridge->core] {
            if (auto core = weak.lock()) core->drainEvents();
        });
    }

    static void onRenderUpdate(void* context) {
        auto* bridge = static_cast<Bridge*>(context);
        MainQueue::main().async([weak = bridge->core] {
            if (auto core = weak.lock()) core->takeRenderUpdate();
        });
    }

    void fail(std::string message) {
        if (status == PlayerStatus::failed) return;
        error = std::move(message);
        status = PlayerStatus::failed;
        notify(PlayerChange::status);
        if (rate != 0 && !closed) {
            rate = 0;
            notify(PlayerChange::rate);
        }
        updateTimeControl();
    }

    // Starts mpv on `url`. False (with `error` set) when mpv cannot be had.
    bool start(const std::string& audioOutput) {
        // mpv refuses to start under a locale whose decimal mark is not ".".
        std::setlocale(LC_NUMERIC, "C");
        if (!detail::mpvLibrary(&error)) return false;
        mpv = lib().create();
        if (!mpv) {
            error = "the player could not be started";
            return false;
        }
        struct Option {
            const char* name;
            std::string value;
            bool required;
        };
        const std::vector<Option> options = {
            // Video only through the render context below; unset, mpv would
            // look for a display of its own.
            {"vo", "libmpv", true},
            {"hwdec", "no", true},
            {"keep-open", "yes", true},
            {"pause", "yes", true},  // a new player waits for play()
            {"idle", "yes", true},
            {"terminal", "no", true},
            {"input-default-bindings", "no", true},
            {"input-vo-keyboard", "no", false},
            {"load-unsafe-playlists", "no", true},
            {"config", "no", false},
            {"osc", "no", false},
            {"ytdl", "no", false},
            {"load-scripts", "no", false},
        };
        for (const auto& option : options) {
            if (lib().set_option_string(mpv, option.name, option.value.c_str()) < 0 && option.required) {
                error = std::string("the player refused its option ") + option.name;
                return false;
            }
        }
        if (!audioOutput.empty() && lib().set_option_string(mpv, "ao", audioOutput.c_str()) < 0) {
            error = "unknown audio output " + audioOutput;
            return false;
        }
        if (int rc = lib().initialize(mpv); rc < 0) {
            error = lib().error_string(rc);
            return false;
        }
        lib().observe_property(mpv, 0, "core-idle", MPV_FORMAT_FLAG);
        lib().observe_property(mpv, 0, "eof-reached", MPV_FORMAT_FLAG);
        lib().observe_property(mpv, 0, "pause", MPV_FORMAT_FLAG);
        lib().observe_property(mpv, 0, "duration", MPV_FORMAT_DOUBLE);
        lib().observe_property(mpv, 0, "seekable", MPV_FORMAT_FLAG);
        lib().observe_property(mpv, 0, "partially-seekable", MPV_FORMAT_FLAG);

        // The render context must exist before the file loads, or the video
        // output fails to open.
        char apiType[] = MPV_RENDER_API_TYPE_SW;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType}, {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (int rc = lib().render_context_create(&render, mpv, params); rc < 0) {
            render = nullptr;
            error = lib().error_string(rc);
            return false;
        }
        lib().render_context_set_update_callback(render, &Core::onRenderUpdate, bridge.get());
        lib().set_wakeup_callback(mpv, &Core::onWakeup, bridge.get());

        // The address is one argument: nothing in it is read as a command or option.
        const char* command[] = {"loadfile", url.c_str(), "replace", nullptr};
        if (int rc = lib().command_async(mpv, 0, command); rc < 0) {
            error = lib().error_string(rc);
            return false;
        }
        return true;
    }

    // The render context goes first: mpv requires it gone before the core.
    void releaseMpv() {
        if (render) {
            lib().render_context_set_update_callback(render, nullptr, nullptr);
            lib().render_context_free(render);
            render = nullptr;
        }
        if (mpv) {
            lib().terminate_destroy(mpv);
            mpv = nullptr;
            // What mpv's threads freed below the mmap threshold (see
            // mpv_library.cpp) stays in glibc's arenas: hand their free
            // pages back now.
            ::malloc_trim(0);
        }
    }

    void shutdown() {
        if (closed) return;
        closed = true;
        observers.clear();
        releaseMpv();
        bridge.reset();
    }

    void drainEvents() {
        ZV_ASSERT_MAIN_THREAD();
        while (mpv && !closed) {
            mpv_event* event = lib().wait_event(mpv, 0);
            if (event->event_id == MPV_EVENT_NONE) break;
            handle(*event);
        }
    }

    void takeRenderUpdate() {
        ZV_ASSERT_MAIN_THREAD();
        if (!render) return;
        if (lib().render_context_update(render) & MPV_RENDER_UPDATE_FRAME) {
            frameAvailable = true;
            notify(PlayerChange::frame);
        }
    }

    void handle(const mpv_event& event) {
        switch (event.event_id) {
        case MPV_EVENT_FILE_LOADED:
            if (status == PlayerStatus::unknown) {
                status = PlayerStatus::readyToPlay;
                notify(PlayerChange::status);
            }
            break;
        case MPV_EVENT_COMMAND_REPLY:
            // A refused seek leaves the position where it was.
            if (event.reply_userdata == kSeek && event.error < 0) seekTarget.reset();
            break;
        case MPV_EVENT_PLAYBACK_RESTART:
            // mpv may fold quick seeks into one restart: the last one wins.
            seekTarget.reset();
            break;
        case MPV_EVENT_SET_PROPERTY_REPLY:
            if (event.reply_userdata == kPauseChange && pendingPauseChanges > 0) --pendingPauseChanges;
            break;
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(event.data);
            if (end && end->reason == MPV_END_FILE_REASON_ERROR) fail(lib().error_string(end->error));
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* property = static_cast<const mpv_event_property*>(event.data);
            const std::string name = property->name;
            if (name == "core-idle" && property->format == MPV_FORMAT_FLAG) {
                coreIdle = *static_cast<const int*>(property->data) != 0;
                updateTimeControl();
            } else if (name == "eof-reached" && property->format == MPV_FORMAT_FLAG) {
                if (*static_cast<const int*>(property->data)) stoppedByItself();
            } else if (name == "pause" && property->format == MPV_FORMAT_FLAG) {
                // Values seen while our own pause changes are on their way
                // may be older than them.
                if (*static_cast<const int*>(property->data) && pendingPauseChanges == 0) stoppedByItself();
            } else if (name == "duration") {
                mpvDuration.reset();
                if (property->format == MPV_FORMAT_DOUBLE) mpvDuration = *static_cast<const double*>(property->data);
                updateDuration();
            } else if (name == "seekable" || name == "partially-seekable") {
                bool value = property->format == MPV_FORMAT_FLAG && *static_cast<const int*>(property->data);
                (name == "seekable" ? seekable : partiallySeekable) = value;
                updateDuration();
            }
            break;
        }
        default:
            break;
        }
    }

    // At the end mpv holds the last frame and pauses (keep-open), as the
    // original platform's player stops at the end of its item. The end shows
    // both as eof-reached and as mpv's own pause: either one will do, so one
    // report missed (eof-reached is sampled, not queued) cannot leave the
    // player "playing" at the end.
    void stoppedByItself() {
        if (rate == 0) return;
        rate = 0;
        notify(PlayerChange::rate);
        updateTimeControl();
    }

    // A live stream has no length: mpv tells it by what it can seek in
    // (only what its cache holds), not by its duration, which counts what
    // has been listed so far.
    void updateDuration() {
        std::optional<double> value;
        if (seekable && !partiallySeekable) value = mpvDuration;
        if (value != duration) {
            duration = value;
            notify(PlayerChange::duration);
        }
    }

    void updateTimeControl() {
        TimeControlStatus next;
        if (status == PlayerStatus::failed || rate == 0)
            next = TimeControlStatus::paused;
        else if (!coreIdle)
            next = TimeControlStatus::playing;
        else
            next = TimeControlStatus::waitingToPlayAtSpecifiedRate;
        if (next != timeControl) {
            timeControl = next;
            notify(PlayerChange::timeControlStatus);
        }
    }

    void notify(PlayerChange change) {
        if (closed) return;
        // An observer may add or remove observers, or end the player.
        std::vector<std::uint64_t> ids;
        for (const auto& [id, observer] : observers) ids.push_back(id);
        auto keep = shared_from_this();
        for (auto id : ids) {
            if (closed) return;
            auto it = observers.find(id);
            if (it == observers.end()) continue;
            Observer observer = it->second;
            observer(*owner, change);
        }
    }

    void setRate(double value) {
        ZV_ASSERT_MAIN_THREAD();
        if (!(value >= 0) || value == rate) return;
        rate = value;
        if (mpv) {
            if (value > 0) {
                double speed = value;
                lib().set_property_async(mpv, 0, "speed", MPV_FORMAT_DOUBLE, &speed);
            }
            int paused = value == 0;
            if (lib().set_property_async(mpv, kPauseChange, "pause", MPV_FORMAT_FLAG, &paused) >= 0)
                ++pendingPauseChanges;
        }
        updateTimeControl();
    }
};

Player::Player(std::string url) : core_(std::make_shared<Core>()) {
    core_->owner = this;
    core_->url = std::move(url);
    core_->bridge = std::make_unique<Core::Bridge>();
    core_->bridge->core = core_;
    std::weak_ptr<Core> weak = core_;
    if (!isPlayableAddress(core_->url)) {
        MainQueue::main().async([weak] {
            if (auto core = weak.lock()) core->fail("unsupported URL");
        });
        return;
    }
    if (!core_->start(audioOutput())) {
        std::string message = core_->error;
        core_->error.clear();
        core_->releaseMpv();  // nothing of a half-started mpv is kept
        MainQueue::main().async([weak, message] {
            if (auto core = weak.lock()) core->fail(message);
        });
        return;
    }
    // Events queued before the callback was set are picked up too.
    MainQueue::main().async([weak] {
        if (auto core = weak.lock()) core->drainEvents();
    });
}

Player::~Player() { core_->shutdown(); }

const std::string& Player::url() const { return core_->url; }

void Player::play() { core_->setRate(1.0); }
void Player::pause() { core_->setRate(0.0); }
void Player::setRate(double rate) { core_->setRate(rate); }
double Player::rate() const { return core_->rate; }

PlayerStatus Player::status() const { return core_->status; }
TimeControlStatus Player::timeControlStatus() const { return core_->timeControl; }
const std::string& Player::error() const { return core_->error; }

void Player::seek(double seconds) {
    auto& core = *core_;
    if (!core.mpv || core.closed || core.status != PlayerStatus::readyToPlay || !std::isfinite(seconds)) return;
    seconds = std::max(0.0, seconds);
    if (core.duration) seconds = std::min(seconds, *core.duration);
    const std::string target = std::to_string(seconds);
    const char* command[] = {"seek", target.c_str(), "absolute+exact", nullptr};
    if (lib().command_async(core.mpv, Core::kSeek, command) < 0) return;
    core.seekTarget = seconds;
}

bool Player::isSeeking() const { return core_->seekTarget.has_value(); }

double Player::currentTime() const {
    if (core_->seekTarget) return *core_->seekTarget;
    double seconds = 0;
    if (!core_->mpv || lib().get_property(core_->mpv, "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0) return 0;
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

std::optional<double> Player::duration() const { return core_->duration; }

std::optional<std::pair<int, int>> Player::presentationSize() const {
    std::int64_t width = 0, height = 0;
    if (!core_->mpv || lib().get_property(core_->mpv, "dwidth", MPV_FORMAT_INT64, &width) < 0 ||
        lib().get_property(core_->mpv, "dheight", MPV_FORMAT_INT64, &height) < 0 || width <= 0 || height <= 0)
        return std::nullopt;
    return std::pair<int, int>(int(width), int(height));
}

bool Player::renderFrame(int width, int height, std::uint8_t* pixels, int stride) {
    if (!core_->render || !pixels || width <= 0 || height <= 0 || stride % 4 != 0 ||
        stride / 4 < width)
        return false;
    int size[2] = {width, height};
    char format[] = "bgr0";
    std::size_t lineBytes = std::size_t(stride);
    // Rendering must not wait for the frame's display time: the caller draws
    // whole screens at its own pace.
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &lineBytes},
        {MPV_RENDER_PARAM_SW_POINTER, pixels},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (lib().render_context_render(core_->render, params) < 0) return false;
    core_->frameAvailable = false;
    return true;
}

bool Player::frameAvailable() const { return core_->frameAvailable; }

std::uint64_t Player::addObserver(Observer observer) {
    const auto id = core_->nextObserverId++;
    core_->observers.emplace(id, std::move(observer));
    return id;
}

void Player::removeObserver(std::uint64_t id) { core_->observers.erase(id); }

}  // namespace zv::av
