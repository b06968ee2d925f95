#pragma once
// Starts the browser engine the first time a page needs it: a thread of its
// own loads the engine's module and then runs the engine's loop, so neither
// the launch nor the main thread ever waits for it.
//
// Threads: `post` from any thread (see below); the rest on the main thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/webkit/engine.h"

namespace zv::web {

class EngineHost {
public:
    enum class State { idle, starting, running, missing };

    static EngineHost& shared();

    // Runs `task` on the engine thread once the engine runs (starting it if
    // need be). When the engine cannot run, `missing` is posted to the main
    // queue instead. Thread-safe.
    void post(std::function<void(engine::Engine&)> task, std::function<void()> missing);

    State state() const;
    // Why the engine is missing (empty otherwise).
    std::string error() const;
    // Pages alive in the engine (0 before it runs).
    int livePages() const;

    // The engine's module: ZORIVEL_WEB_ENGINE names another one (tests use a
    // name that does not exist to see the view without an engine).
    static std::string modulePath();

private:
    EngineHost() = default;
    void start();

    struct Pending {
        std::function<void(engine::Engine&)> task;
        std::function<void()> missing;
    };
    mutable std::mutex mutex_;
    State state_ = State::idle;
    std::string error_;
    engine::Engine* engine_ = nullptr;
    std::vector<Pending> pending_;
};

}  // namespace zv::web
