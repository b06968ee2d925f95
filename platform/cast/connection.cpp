/*
 * Runs one TLS connection to a receiver on its own thread, following the platform connection,
 * status and launch steps until the chosen application's transport is connected. The main thread
 * passes media requests and the stop request through Shared under its mutex and wakes the thread
 * with an eventfd. The thread reports connected, media status and ended through dispatchMain, and
 * posts run only while the owner still exists. start must be called once after construction; the
 * destructor stops the thread and joins it.
 */
#include "platform/cast/connection.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <iostream>

#include "platform/cast/frame.h"
#include "platform/cast/payload.h"
#include "platform/cast/tls.h"
#include "platform/runloop/runloop.h"

namespace zv::cast {

using nlohmann::json;

namespace {
constexpr const char* kSenderId = "sender-0";

// Truncates toward zero: 0.0005 seconds becomes 0 ms.
std::chrono::milliseconds ms(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}
}  // namespace

// Shared by the owner and the thread through a shared_ptr, so closures still queued on the main
// queue keep it alive after the DeviceConnection is gone.
struct DeviceConnection::Shared {
    Device device;
    std::string applicationID;
    CastTiming timing;
    ConnectionEvents events;

    std::mutex mutex;
    // Media payloads wait here until the thread drains them, which it does only once the
    // application's transport is connected.
    std::deque<json> outgoing;  // media requests
    bool stopApp = false;
    std::atomic<bool> stop{false};
    std::atomic<int> nextRequestId{1};
    // The eventfd; stays -1 if it could not be created, and then the thread wakes only on socket
    // input and its own timeouts.
    int wake = -1;
    // Main thread only: false once the owner is gone, so late posts are dropped.
    bool delivering = true;

    // Adds 1 to the eventfd counter, which wakes the thread's poll.
    void poke() {
        std::uint64_t one = 1;
        if (wake >= 0) [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
    }
};

DeviceConnection::DeviceConnection(Device device, std::string applicationID, CastTiming timing,
                                   ConnectionEvents events)
    : shared_(std::make_shared<Shared>()) {
    shared_->device = std::move(device);
    shared_->applicationID = std::move(applicationID);
    shared_->timing = timing;
    shared_->events = std::move(events);
    shared_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

DeviceConnection::~DeviceConnection() {
    // Cleared first so that posts already queued but not yet run are dropped and cannot reach the
    // events of a destroyed owner.
    shared_->delivering = false;
    shared_->stop = true;
    shared_->poke();
    if (thread_.joinable()) thread_.join();
    // Closed only after the join, since the thread polls and reads this descriptor.
    if (shared_->wake >= 0) ::close(shared_->wake);
}

void DeviceConnection::start() {
    // A receiver that drops the socket must not take the process down with
    // SIGPIPE on the next write; write errors are handled where they occur.
    ::signal(SIGPIPE, SIG_IGN);
    // Assigning a thread to a joinable std::thread terminates the process, so start must not be
    // called twice.
    thread_ = std::thread([this] { run(); });
}

int DeviceConnection::sendMedia(json payload) {
    // Request ids come from one atomic counter shared with the thread's own requests, so every id
    // is unique across both threads.
    const int id = shared_->nextRequestId++;
    payload["requestId"] = id;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->outgoing.push_back(std::move(payload));
    }
    shared_->poke();
    // The id is returned even if the payload is never sent, such as when the session ends before
    // connecting.
    return id;
}

void DeviceConnection::stopApplication() {
    {
        std::lock_guard lock(shared_->mutex);
        // stopApp is written before stop is raised, so a thread that sees stop also reads stopApp
        // as true.
        shared_->stopApp = true;
    }
    shared_->stop = true;
    shared_->poke();
}

void DeviceConnection::close() {
    shared_->stop = true;
    shared_->poke();
}

void DeviceConnection::run() {
    // This copy keeps Shared alive for the thread and for every closure it posts.
    auto shared = shared_;
    const CastTiming& timing = shared->timing;
    auto post = [shared](std::function<void(ConnectionEvents&)> fn) {
        dispatchMain([shared, fn = std::move(fn)] {
            ZV_ASSERT_MAIN_THREAD();
            if (shared->delivering) fn(shared->events);
        });
    };
    auto end = [&](std::string reason) {
        post([reason](ConnectionEvents& e) {
            if (e.ended) e.ended(reason);
        });
    };

    std::string error;
    auto stream = TlsStream::connect(shared->device.host, shared->device.port, Clock::now() + ms(timing.connectTimeout),
                                     error, &shared->stop);
    if (!stream) {
        // A connect cut short by a requested stop reports an empty reason, which leaves
        // lastEndReason() unchanged.
        end(shared->stop ? std::string{} : error);
        return;
    }

    auto deadlineForWrite = [&] { return Clock::now() + ms(timing.connectTimeout); };
    auto send = [&](const std::string& destination, const char* ns, const json& payload) {
        return stream->writeAll(encodeFrame(Message{kSenderId, destination, ns, payload.dump()}), deadlineForWrite());
    };

    enum class Phase { status, launching, connected } phase = Phase::status;
    std::string sessionId, transportId;
    FrameReader reader;
    std::string reason;
    bool over = false;

    // Connects to the platform receiver and asks for its status; the RECEIVER_STATUS reply drives
    // the phases below.
    if (!send(kReceiverId, kNamespaceConnection, {{"type", "CONNECT"}}) ||
        !send(kReceiverId, kNamespaceReceiver, {{"type", "GET_STATUS"}, {"requestId", shared->nextRequestId++}})) {
        end("connection lost");
        return;
    }
    // The heartbeat timeout and launch deadline count from the end of the handshake.
    auto lastHeard = Clock::now();
    auto nextPing = Clock::now() + ms(timing.heartbeatInterval);
    auto launchDeadline = Clock::now() + ms(timing.requestTimeout);

    auto handle = [&](const Message& m) {
        auto payload = parsePayload(m.payload);
        if (!payload) {
            reason = "malformed payload";
            over = true;
            return;
        }
        const std::string type = stringMember(*payload, "type");
        if (m.ns == kNamespaceHeartbeat) {
            if (type == "PING" && !send(m.source, kNamespaceHeartbeat, {{"type", "PONG"}})) {
                reason = "connection lost";
                over = true;
            }
        } else if (m.ns == kNamespaceConnection) {
            // A CLOSE is accepted only from the platform receiver or from the connected
            // application's transport.
            if (type == "CLOSE" && (m.source == kReceiverId || m.source == transportId)) {
                reason = "receiver closed the session";
                over = true;
            }
        } else if (m.ns == kNamespaceReceiver) {
            if (type == "LAUNCH_ERROR") {
                reason = "receiver could not start the application";
                over = true;
            } else if (type == "RECEIVER_STATUS") {
                const ReceiverApplication* app = nullptr;
                auto apps = receiverApplications(*payload);
                for (const auto& a : apps)
                    if (a.appId == shared->applicationID && !a.transportId.empty()) app = &a;
                if (phase == Phase::connected) {
                    // Once connected, the application disappearing or coming back with another
                    // session ID ends the connection.
                    if (!app || app->sessionId != sessionId) {
                        reason = "receiver application stopped";
                        over = true;
                    }
                } else if (app) {
                    sessionId = app->sessionId;
                    transportId = app->transportId;
                    phase = Phase::connected;
                    if (!send(transportId, kNamespaceConnection, {{"type", "CONNECT"}}) ||
                        !send(transportId, kNamespaceMedia,
                              {{"type", "GET_STATUS"}, {"requestId", shared->nextRequestId++}})) {
                        reason = "connection lost";
                        over = true;
                        return;
                    }
                    post([sessionId, transportId](ConnectionEvents& e) {
                        if (e.connected) e.connected(sessionId, transportId);
                    });
                } else if (phase == Phase::status) {
                    phase = Phase::launching;
                    if (!send(kReceiverId, kNamespaceReceiver,
                              {{"type", "LAUNCH"}, {"appId", shared->applicationID},
                               {"requestId", shared->nextRequestId++}})) {
                        reason = "connection lost";
                        over = true;
                    }
                }
            }
        } else if (m.ns == kNamespaceMedia && phase == Phase::connected && m.source == transportId) {
            if (type == "MEDIA_STATUS") {
                if (auto status = mediaStatusFrom(*payload)) {
                    post([s = *status](ConnectionEvents& e) {
                        if (e.mediaStatus) e.mediaStatus(s);
                    });
                }
            } else if (type == "LOAD_FAILED" || type == "LOAD_CANCELLED" || type == "INVALID_REQUEST") {
                // Load failures are logged but do not end the session.
                std::cerr << "cast: the receiver answered " << type << std::endl;
            }
        }
    };

    char buffer[16 * 1024];
    while (!over) {
        if (shared->stop) {
            bool stopApp;
            {
                std::lock_guard lock(shared->mutex);
                stopApp = shared->stopApp;
            }
            // STOP is sent only when asked for and a session exists. The send results are ignored,
            // since the connection is closing anyway.
            if (stopApp && !sessionId.empty())
                send(kReceiverId, kNamespaceReceiver,
                     {{"type", "STOP"}, {"sessionId", sessionId}, {"requestId", shared->nextRequestId++}});
            if (!transportId.empty()) send(transportId, kNamespaceConnection, {{"type", "CLOSE"}});
            send(kReceiverId, kNamespaceConnection, {{"type", "CLOSE"}});
            // A requested stop ends with an empty reason.
            reason.clear();
            break;
        }
        if (phase == Phase::connected) {
            std::deque<json> out;
            {
                std::lock_guard lock(shared->mutex);
                // Swapping under the lock lets the sends below run without holding the mutex while
                // the main thread queues more.
                out.swap(shared->outgoing);
            }
            for (auto& payload : out) {
                // LOAD payloads are built without a sessionId, so the receiver session known here
                // is filled in.
                if (!payload.contains("sessionId") && stringMember(payload, "type") == "LOAD")
                    payload["sessionId"] = sessionId;
                if (!send(transportId, kNamespaceMedia, payload)) {
                    reason = "connection lost";
                    over = true;
                    break;
                }
            }
            if (over) break;
        }

        auto now = Clock::now();
        // Wakes at the earliest of the next ping, the heartbeat timeout and, before connecting,
        // the launch deadline.
        auto wakeAt = std::min(nextPing, lastHeard + ms(timing.heartbeatTimeout));
        if (phase != Phase::connected) wakeAt = std::min(wakeAt, launchDeadline);
        int waitMs = 0;
        // Decrypted data already buffered in the TLS stream would not show on the socket, so it
        // forces a poll that returns at once. The +1 rounds up: 2.4 ms left counts as 2 and waits
        // 3, so the deadline has passed on waking.
        if (!stream->hasPending() && wakeAt > now)
            waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count()) + 1;
        pollfd fds[2] = {{stream->fd(), POLLIN, 0}, {shared->wake, POLLIN, 0}};
        ::poll(fds, 2, waitMs);
        // Reading resets the eventfd counter; otherwise every later poll would return at once.
        if (fds[1].revents & POLLIN) {
            std::uint64_t n;
            [[maybe_unused]] auto r = ::read(shared->wake, &n, sizeof n);
        }
        // Read everything there is now.
        for (;;) {
            std::size_t got = 0;
            // Reads until the stream would block, so every complete frame is handled before
            // waiting again.
            auto r = stream->read(buffer, sizeof buffer, got);
            if (r == TlsStream::Read::wouldBlock) break;
            if (r != TlsStream::Read::data) {
                reason = "receiver closed the connection";
                over = true;
                break;
            }
            // Any incoming data, not only a PONG, counts as hearing from the receiver.
            lastHeard = Clock::now();
            reader.feed(buffer, got);
            while (!over) {
                auto m = reader.next();
                if (!m) break;
                handle(*m);
            }
            // A framing error ends the connection, since the rest of the byte stream can no longer
            // be split into frames.
            if (reader.failed()) {
                reason = "malformed frame: " + reader.error();
                over = true;
            }
            if (over) break;
        }
        if (over) break;
        now = Clock::now();
        if (now >= lastHeard + ms(timing.heartbeatTimeout)) {
            reason = "receiver stopped answering";
            break;
        }
        if (phase != Phase::connected && now >= launchDeadline) {
            reason = "receiver did not start the application";
            break;
        }
        // The next ping is scheduled from now, so a late wake delays pings rather than sending
        // several at once.
        if (now >= nextPing) {
            if (!send(kReceiverId, kNamespaceHeartbeat, {{"type", "PING"}})) {
                reason = "connection lost";
                break;
            }
            nextPing = now + ms(timing.heartbeatInterval);
        }
    }
    stream->close();
    // Every exit after a connected stream ends here, so ended is posted exactly once on this path.
    end(reason);
}

}  // namespace zv::cast
