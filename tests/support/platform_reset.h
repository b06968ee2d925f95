#pragma once
// The platform's process-wide state put back as a new process has it. Every
// test fixture calls resetPlatform in SetUp and again in TearDown (after
// dropping what it made), so no test sees what an earlier one left behind.
#include <functional>
#include <string>

namespace zv::test_support {

struct ResetOptions {
    // The main queue's clock: virtual (at 0, moved only by advance) or the
    // real one (tests of libraries that keep their own time, as mpv does).
    bool virtualClock = true;
    // Folder of the user defaults ("defaults.json"), the push-messaging state
    // and the permission answers, which are then granted when asked. Empty:
    // the defaults file stays open as it is, answers live in memory and are
    // prompted for.
    std::string dataDirectory;
    // Screens shown in-process keep the web view's tile: the engine has tests
    // of its own, and its libraries' allocations left at exit are not ours.
    bool webEngine = false;
};

void resetPlatform(const ResetOptions& options = {});

// Runs the main queue until no HTTP request or image load is in flight and
// nothing is ready to run, for at most `realTimeout` seconds of wall time.
// True when it got there. The virtual clock does not move.
bool runUntilQuiet(double realTimeout = 30);

// Whether a settle waits for the answers of HTTP requests and image loads.
enum class Answers { awaited, leftInFlight };

// Lets what a step of a test set off finish: quiet, then `virtualSeconds`
// of the virtual clock (transitions, animations, timers), then quiet again.
// With Answers::leftInFlight only the queue's own work runs (for tests that
// keep a slow answer on its way on purpose). False when a quiet spell was
// not reached.
bool settle(double virtualSeconds = 1, Answers answers = Answers::awaited);

// Runs the main queue until `done`, the virtual clock moving in small steps
// so that timers fall due while answers come from other threads; at most
// `realTimeout` seconds of wall time. Returns done().
bool pumpUntil(const std::function<bool()>& done, double realTimeout = 30);

}  // namespace zv::test_support
