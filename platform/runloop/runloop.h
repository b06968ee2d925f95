#pragma once
// The main queue: everything of the application runs on one thread. Worker
// threads (HTTP, image decoding, player events) hand results back with
// `async`. Time comes from a real clock, or from a virtual clock that tests
// advance so that "1.0 s later" is exact and instant.
//
// Threads: `async`, `asyncAfter`, `cancel`, `isMainThread` and the wakeup
// hook may be used from any thread; everything else is for the main thread.
// ZV_ASSERT_MAIN_THREAD() (below) checks the rule in debug builds.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zv {

using Task = std::function<void()>;

class MainQueue {
public:
    // The process-wide main queue. The thread that first asks for it is the
    // main thread until `bindToCurrentThread` says otherwise.
    static MainQueue& main();

    // Thread-safe: run `task` on the main thread, after what is queued.
    void async(Task task);
    // Thread-safe: run `task` on the main thread once `seconds` have passed
    // on the queue's clock. Returns an id for `cancel`.
    std::uint64_t asyncAfter(double seconds, Task task);
    void cancel(std::uint64_t id);

    bool isMainThread() const;
    void bindToCurrentThread();

    // Clock. The virtual clock starts at 0 and moves only through `advance`.
    void useVirtualClock();
    void useRealClock();
    bool usesVirtualClock() const;
    double now() const;  // seconds on the queue's clock

    // Virtual clock only: moves time forward by `seconds`, running every task
    // and timer that falls due on the way, in time order.
    void advance(double seconds);

    // Runs ready tasks and due timers until none is ready; never waits.
    // Returns how many ran.
    std::size_t runUntilIdle();

    // Runs tasks, waiting for posts from other threads (and, on the real
    // clock, for timers), until `done()` is true or `realTimeout` seconds of
    // wall time have passed. Returns done().
    bool runUntil(const std::function<bool()>& done, double realTimeout = 10.0);

    // Blocks until a post arrives or, on the real clock, the next timer is
    // due, at most `maxWait` seconds of wall time. Used by the window loop.
    void waitForWork(double maxWait);

    // Seconds until the next timer on the queue's clock, or a negative value
    // when there is none.
    double nextTimerDelay() const;

    // Called (from any thread) whenever work is posted; the window uses it to
    // wake its event loop.
    void setWakeupHook(std::function<void()> hook);

    // Drops every queued task and timer (between tests).
    void reset();

    // A turn is one task run by the main thread. Main thread only: `task`
    // runs once the running turn ends, before the next task starts; false
    // (and `task` dropped) when no turn is running, so the caller does the
    // work at once. Deferred work must not throw.
    bool atEndOfTurn(Task task);
    bool inTurn() const { return turnDepth_ > 0 && isMainThread(); }
    // Runs `body` on the main thread as one turn (the launch, which runs
    // before the loop does).
    void runAsTurn(const Task& body);

private:
    MainQueue();
    struct Timer {
        std::uint64_t id;
        Task task;
    };
    bool popReady(Task& out);  // caller holds no lock
    void runTask(const Task& task);
    void endTurn();
    double clockNowLocked() const;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Task> ready_;
    std::multimap<double, Timer> timers_;  // due time -> timer, stable order
    std::uint64_t nextId_ = 1;
    bool virtual_ = false;
    double virtualNow_ = 0.0;
    std::thread::id mainThread_;
    std::function<void()> wakeup_;
    // Main thread only.
    int turnDepth_ = 0;
    std::vector<Task> endOfTurn_;
};

namespace detail {
// Prints where the rule was broken and aborts.
[[noreturn]] void mainThreadViolated(const char* function, const char* file, int line);
}  // namespace detail

// At an entry point that a worker thread could reach by mistake (a
// completion, an event callback, input): stops a debug build at once when
// called off the main thread, instead of leaving a race to find later.
// Compiled out in release builds (NDEBUG).
#ifdef NDEBUG
#define ZV_ASSERT_MAIN_THREAD() ((void)0)
#else
#define ZV_ASSERT_MAIN_THREAD()                                                    \
    do {                                                                           \
        if (!::zv::MainQueue::main().isMainThread())                               \
            ::zv::detail::mainThreadViolated(__func__, __FILE__, __LINE__);         \
    } while (0)
#endif

// Shorthands used throughout the application code.
inline void dispatchMain(Task task) { MainQueue::main().async(std::move(task)); }
inline std::uint64_t dispatchAfter(double seconds, Task task) {
    return MainQueue::main().asyncAfter(seconds, std::move(task));
}

}  // namespace zv
