#pragma once
// One sender connection to a receiver, run on its own network thread:
// TLS, the virtual connection to "receiver-0", the heartbeat, launching the
// receiver application and connecting to its transport. Media commands come
// in from the main thread; everything it reports is posted to the main queue.
//
// Threads: made, commanded and destroyed on the main thread; its own
// network thread does the I/O.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/cast/cast.h"

namespace zv::cast {

struct ConnectionEvents {
    // The receiver application runs and its transport is connected.
    std::function<void(const std::string& sessionId, const std::string& transportId)> connected;
    std::function<void(const MediaStatus&)> mediaStatus;
    // The session is over; `reason` says why (empty: asked for).
    std::function<void(const std::string& reason)> ended;
};

class DeviceConnection {
public:
    DeviceConnection(Device device, std::string applicationID, CastTiming timing, ConnectionEvents events);
    ~DeviceConnection();  // stops the thread; no event is delivered afterwards
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    void start();
    // A request on the media namespace; a requestId is added. Returns it.
    int sendMedia(nlohmann::json payload);
    // Stops the receiver application, then closes.
    void stopApplication();
    // Closes without stopping the application.
    void close();

private:
    struct Shared;
    void run();
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace zv::cast
