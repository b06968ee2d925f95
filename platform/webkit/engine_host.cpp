/*
 * Loads the engine module on a detached thread the first time work is posted, moving from idle
 * through starting to running or missing. Tasks posted while it starts are queued, then handed to
 * the engine in order, or their missing callbacks go to the main queue.
 */
#include "platform/webkit/engine_host.h"

#include <dlfcn.h>

#include <cstdlib>
#include <thread>

#include "platform/runloop/runloop.h"

namespace zv::web {

EngineHost& EngineHost::shared() {
    // Never destroyed: the engine's thread runs until the process ends.
    static EngineHost* host = new EngineHost();
    return *host;
}

std::string EngineHost::modulePath() {
    // A non-empty environment value wins over the built-in path; an empty result means no engine.
    if (const char* path = std::getenv("ZORIVEL_WEB_ENGINE"); path && *path) return path;
#ifdef ZV_WEB_ENGINE_MODULE
    return ZV_WEB_ENGINE_MODULE;
#else
    return {};
#endif
}

void EngineHost::post(std::function<void(engine::Engine&)> task, std::function<void()> missing) {
    std::unique_lock lock(mutex_);
    switch (state_) {
        case State::running: {
            // The engine pointer is read under the lock and the task is posted after the lock is
            // released.
            engine::Engine* e = engine_;
            lock.unlock();
            e->post([e, task = std::move(task)] { task(*e); });
            return;
        }
        case State::missing:
            lock.unlock();
            if (missing) MainQueue::main().async(std::move(missing));
            return;
        case State::idle:
            // Only the first caller starts the thread; callers during startup just queue.
            state_ = State::starting;
            pending_.push_back({std::move(task), std::move(missing)});
            lock.unlock();
            start();
            return;
        case State::starting: pending_.push_back({std::move(task), std::move(missing)}); return;
    }
}

void EngineHost::start() {
    std::thread([this] {
        std::string error;
        engine::Engine* engine = nullptr;
        const std::string path = modulePath();
        if (path.empty()) {
            error = "this build has no web engine";
        } else if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            // Never closed: the engine's processes and threads live on.
            auto create = reinterpret_cast<engine::CreateEngine>(::dlsym(module, engine::kCreateEngineSymbol));
            if (!create)
                error = path + " lacks " + engine::kCreateEngineSymbol;
            else
                engine = create(&error);
        } else {
            const char* why = ::dlerror();
            error = "the web engine could not be loaded" + (why ? std::string(": ") + why : std::string());
        }

        std::vector<Pending> pending;
        {
            std::lock_guard lock(mutex_);
            // Taking the queue and setting the state under one lock means every later post goes
            // straight through, and no task is left in pending_.
            pending.swap(pending_);
            if (engine) {
                state_ = State::running;
                engine_ = engine;
            } else {
                state_ = State::missing;
                error_ = error.empty() ? "the web engine did not start" : error;
            }
        }
        for (auto& p : pending) {
            if (engine)
                engine->post([engine, task = std::move(p.task)] { task(*engine); });
            else if (p.missing)
                MainQueue::main().async(std::move(p.missing));
        }
        // run never returns, so this thread becomes the engine thread.
        if (engine) engine->run();
    }).detach();
}

EngineHost::State EngineHost::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string EngineHost::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

int EngineHost::livePages() const {
    std::lock_guard lock(mutex_);
    return engine_ ? engine_->livePages() : 0;
}

}  // namespace zv::web
