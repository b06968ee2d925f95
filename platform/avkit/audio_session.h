#pragma once
// The application's audio session. The desktop has no system audio policy to
// negotiate with (players always sound), so the session keeps what the
// application asked for, checks it as the original platform would, and
// records every call for tests. A step can be made to fail once, to drive an
// application's error path.
//
// Threads: main thread only.
#include <optional>
#include <string>
#include <vector>

namespace zv::av {

// Category names, as the original platform spells them.
inline constexpr const char* AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* AVAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline constexpr const char* AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
inline constexpr const char* AVAudioSessionCategoryMultiRoute = "AVAudioSessionCategoryMultiRoute";

// setActive options.
namespace AVAudioSessionSetActiveOptions {
inline constexpr unsigned none = 0;
inline constexpr unsigned notifyOthersOnDeactivation = 1;
}  // namespace AVAudioSessionSetActiveOptions

class AVAudioSession {
public:
    static AVAudioSession& sharedInstance();

    // False, with `error` set to a description, for a category the platform
    // does not know (or a failure set up with failNext).
    bool setCategory(const std::string& category, std::string* error = nullptr);
    bool setActive(bool active, unsigned options = AVAudioSessionSetActiveOptions::none,
                   std::string* error = nullptr);

    const std::string& category() const { return category_; }  // SoloAmbient at start
    bool isActive() const { return active_; }

    struct Call {
        enum class Kind { setCategory, setActive } kind;
        std::string category;  // setCategory
        bool active = false;   // setActive
        unsigned options = 0;  // setActive
        bool succeeded = false;
    };
    // Every call, oldest first.
    const std::vector<Call>& calls() const { return calls_; }

    enum class Step { setCategory, setActive };
    // The next call of `step` fails with this description and changes nothing.
    void failNext(Step step, std::string description);
    // Back to the state at start (between tests).
    void reset();

private:
    AVAudioSession() = default;
    bool takeFailure(Step step, std::string* error);

    std::string category_ = AVAudioSessionCategorySoloAmbient;
    bool active_ = false;
    std::vector<Call> calls_;
    std::optional<std::string> failCategory_;
    std::optional<std::string> failActive_;
};

}  // namespace zv::av
