#pragma once
// zorivel-receiver: a cast receiver of our own for the tests and the run
// command. It serves the Cast v2 protocol over TLS with a certificate made
// at start, runs the default media receiver application, plays what it is
// asked to load with libmpv and reports real MEDIA_STATUS. Every message it
// receives is logged. Tests run it in-process; the run command as a program.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zv::receiver {

struct Options {
    int port = 0;  // 0: an ephemeral port on 127.0.0.1
    std::string host = "127.0.0.1";
    std::string friendlyName = "Zorivel Receiver";
    bool window = false;   // true: mpv opens its own window; false: no video or audio output
    bool announce = true;  // DNS-SD through Avahi, when a daemon answers
    std::string logPath;   // also append each received message as a JSON line here
};

struct Received {
    std::string source;
    std::string destination;
    std::string ns;
    std::string payload;
    std::string type() const;  // the payload's "type", if any
};

class Receiver {
public:
    explicit Receiver(Options options);
    ~Receiver();  // stops
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Binds and starts serving; throws std::runtime_error when it cannot.
    void start();
    void stop();
    int port() const;

    // What senders sent, oldest first (thread-safe).
    std::vector<Received> received() const;
    // Waits (at most `timeout` seconds of wall time) until `match` holds for a received message.
    bool waitFor(const std::function<bool(const Received&)>& match, double timeout = 10) const;
    // Waits until `done` holds for everything received so far.
    bool waitForLog(const std::function<bool(const std::vector<Received>&)>& done, double timeout = 10) const;

    // What the player does now: "IDLE", "PLAYING", "PAUSED", "BUFFERING";
    // the position and the loaded address.
    std::string playerState() const;
    double currentTime() const;
    std::string contentId() const;
    bool announced() const;

    // Faults for the tests.
    void setSilent(bool silent);  // answer nothing, PINGs included
    void sendGarbage();           // a frame that is no cast message, to every sender
    void dropConnections();       // close every socket at once

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace zv::receiver
