#pragma once
// The player: one stream address played by libmpv, its video drawn on demand
// into a pixel buffer by the caller (the view renderer).
//
// Everything here runs on the main thread. mpv's own threads only post to the
// main queue; status, time-control status and frame changes are worked out
// there and reported to observers from there.
//
// A new player is paused (rate 0) and starts loading at once; `play` starts
// playback. Only http and https addresses are opened: any other address
// fails (status `failed`) without mpv being started at all.
//
// Threads: main thread only; debug builds assert it where mpv's events are
// worked out.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zv::av {

// The values of the original platform's player status.
enum class PlayerStatus { unknown = 0, readyToPlay = 1, failed = 2 };

enum class TimeControlStatus { paused = 0, waitingToPlayAtSpecifiedRate = 1, playing = 2 };

// What an observer is told about.
enum class PlayerChange {
    status,             // status() changed (failed: error() says why)
    timeControlStatus,  // timeControlStatus() changed
    rate,               // rate() changed by the player itself (end of the stream)
    duration,           // duration() became known or changed
    frame               // a new video frame is ready for renderFrame
};

class Player {
public:
    using Observer = std::function<void(Player&, PlayerChange)>;

    explicit Player(std::string url);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The audio output of players made from now on: an mpv `ao` value ("null"
    // plays silently). Empty means the ZORIVEL_AO environment variable when
    // set, else mpv's default output.
    static void setAudioOutput(std::string ao);
    static std::string audioOutput();  // what a new player will use

    // Whether the player would open this address (http or https, with a host).
    static bool isPlayableAddress(const std::string& url);

    const std::string& url() const;

    void play();   // rate 1
    void pause();  // rate 0
    // 0 pauses; a positive rate plays at that speed. Negative rates are ignored.
    void setRate(double rate);
    double rate() const;

    PlayerStatus status() const;
    TimeControlStatus timeControlStatus() const;
    // Why the status is `failed`; empty otherwise.
    const std::string& error() const;

    // Seconds from the start of the stream; 0 before anything played. While
    // a seek is on its way, the time sought.
    double currentTime() const;
    // Moves playback to `seconds` from the start (clamped to the stream),
    // keeping the rate. Ignored until the stream is ready.
    void seek(double seconds);
    bool isSeeking() const;
    // Seconds; none until the stream's length is known (or for live streams).
    std::optional<double> duration() const;
    // The video's size in pixels, once known.
    std::optional<std::pair<int, int>> presentationSize() const;

    // Draws the current video frame, scaled to fit with black bars, into
    // `pixels`: `height` rows of `stride` bytes, 4 bytes per pixel in the
    // order blue, green, red, unused (Cairo's RGB24 on little-endian
    // machines). Never waits for the frame's display time. False when there
    // is nothing to draw with (failed or closed player) or mpv refused.
    // `stride` must hold `width` pixels and be a multiple of 4; a pointer and
    // stride aligned to 64 bytes are fastest.
    bool renderFrame(int width, int height, std::uint8_t* pixels, int stride);
    // A frame newer than the last one drawn is ready.
    bool frameAvailable() const;

    // Observers are called on the main thread, in the order added.
    std::uint64_t addObserver(Observer observer);
    void removeObserver(std::uint64_t id);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

// The name the player screen knows it by.
using AVPlayer = Player;

}  // namespace zv::av
