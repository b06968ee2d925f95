#include "platform/runloop/runloop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace zv {

namespace {
double realSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

namespace detail {
void mainThreadViolated(const char* function, const char* file, int line) {
    std::fprintf(stderr, "zv: %s (%s:%d) called off the main thread\n", function, file, line);
    std::abort();
}
}  // namespace detail

MainQueue::MainQueue() : mainThread_(std::this_thread::get_id()) {}

MainQueue& MainQueue::main() {
    // Never destroyed: worker threads may still post while the process exits.
    static MainQueue* queue = new MainQueue();
    return *queue;
}

void MainQueue::async(Task task) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(task));
        hook = wakeup_;
    }
    cv_.notify_all();
    if (hook) hook();
}

std::uint64_t MainQueue::asyncAfter(double seconds, Task task) {
    std::function<void()> hook;
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        double due = clockNowLocked() + (seconds > 0 ? seconds : 0);
        timers_.emplace(due, Timer{id, std::move(task)});
        hook = wakeup_;
    }
    cv_.notify_all();
    if (hook) hook();
    return id;
}

void MainQueue::cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.id == id) {
            timers_.erase(it);
            return;
        }
    }
}

bool MainQueue::isMainThread() const {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == mainThread_;
}

void MainQueue::bindToCurrentThread() {
    std::lock_guard lock(mutex_);
    mainThread_ = std::this_thread::get_id();
}

void MainQueue::useVirtualClock() {
    std::lock_guard lock(mutex_);
    if (virtual_) return;
    // Pending timers keep their remaining delay on the new clock.
    double real = realSeconds();
    std::multimap<double, Timer> moved;
    for (auto& [due, t] : timers_) moved.emplace(due - real, std::move(t));
    timers_ = std::move(moved);
    virtual_ = true;
    virtualNow_ = 0.0;
}

void MainQueue::useRealClock() {
    std::lock_guard lock(mutex_);
    if (!virtual_) return;
    double real = realSeconds();
    std::multimap<double, Timer> moved;
    for (auto& [due, t] : timers_) moved.emplace(due - virtualNow_ + real, std::move(t));
    timers_ = std::move(moved);
    virtual_ = false;
}

bool MainQueue::usesVirtualClock() const {
    std::lock_guard lock(mutex_);
    return virtual_;
}

double MainQueue::clockNowLocked() const { return virtual_ ? virtualNow_ : realSeconds(); }

double MainQueue::now() const {
    std::lock_guard lock(mutex_);
    return clockNowLocked();
}

bool MainQueue::popReady(Task& out) {
    std::lock_guard lock(mutex_);
    if (!ready_.empty()) {
        out = std::move(ready_.front());
        ready_.pop_front();
        return true;
    }
    if (!timers_.empty() && timers_.begin()->first <= clockNowLocked()) {
        out = std::move(timers_.begin()->second.task);
        timers_.erase(timers_.begin());
        return true;
    }
    return false;
}

void MainQueue::endTurn() {
    // A nested loop's turn ends inside the outer one: what either deferred
    // runs now, which is never later than promised.
    --turnDepth_;
    while (!endOfTurn_.empty()) {
        std::vector<Task> due;
        due.swap(endOfTurn_);
        for (auto& work : due) work();
    }
}

void MainQueue::runTask(const Task& task) {
    struct Turn {
        MainQueue& q;
        ~Turn() { q.endTurn(); }
    } turn{*this};
    ++turnDepth_;
    task();
}

void MainQueue::runAsTurn(const Task& body) { runTask(body); }

bool MainQueue::atEndOfTurn(Task task) {
    if (!inTurn()) return false;
    endOfTurn_.push_back(std::move(task));
    return true;
}

std::size_t MainQueue::runUntilIdle() {
    // Draining runs main-thread work: only the main thread may do it.
    ZV_ASSERT_MAIN_THREAD();
    std::size_t ran = 0;
    Task task;
    while (popReady(task)) {
        runTask(task);
        task = nullptr;
        ++ran;
    }
    return ran;
}

void MainQueue::advance(double seconds) {
    ZV_ASSERT_MAIN_THREAD();
    double target;
    {
        std::lock_guard lock(mutex_);
        if (!virtual_) return;
        target = virtualNow_ + (seconds > 0 ? seconds : 0);
    }
    runUntilIdle();
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (timers_.empty() || timers_.begin()->first > target) {
                virtualNow_ = target;
                break;
            }
            // Step the clock to the next timer so tasks see the time they were due at.
            if (timers_.begin()->first > virtualNow_) virtualNow_ = timers_.begin()->first;
        }
        runUntilIdle();
    }
    runUntilIdle();
}

void MainQueue::waitForWork(double maxWait) {
    std::unique_lock lock(mutex_);
    if (!ready_.empty()) return;
    double wait = maxWait;
    if (!virtual_ && !timers_.empty()) {
        double untilTimer = timers_.begin()->first - realSeconds();
        if (untilTimer < wait) wait = untilTimer;
    }
    if (wait <= 0) return;
    cv_.wait_for(lock, std::chrono::duration<double>(wait), [&] {
        return !ready_.empty() ||
               (!virtual_ && !timers_.empty() && timers_.begin()->first <= realSeconds());
    });
}

bool MainQueue::runUntil(const std::function<bool()>& done, double realTimeout) {
    ZV_ASSERT_MAIN_THREAD();
    double deadline = realSeconds() + realTimeout;
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        double left = deadline - realSeconds();
        if (left <= 0) return done();
        waitForWork(left < 0.05 ? left : 0.05);
    }
}

double MainQueue::nextTimerDelay() const {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return -1.0;
    double d = timers_.begin()->first - clockNowLocked();
    return d < 0 ? 0 : d;
}

void MainQueue::setWakeupHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    wakeup_ = std::move(hook);
}

void MainQueue::reset() {
    std::deque<Task> ready;
    std::multimap<double, Timer> timers;
    {
        std::lock_guard lock(mutex_);
        ready.swap(ready_);
        timers.swap(timers_);
        virtualNow_ = 0.0;
    }
    // Destroyed outside the lock: a task's captures may post again.
}

}  // namespace zv
