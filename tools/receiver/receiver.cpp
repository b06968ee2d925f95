/*
 * Runs a TLS cast receiver that reads framed messages and answers the heartbeat, connection,
 * receiver and media namespaces, plays loaded media through mpv, and can announce itself over
 * DNS-SD with Avahi. start binds the listener and starts an accept thread, which gives each TLS
 * client its own serving thread, and a status thread that watches the player. Every incoming
 * message is logged under one shared mutex before it is dispatched, and the same mutex guards the
 * application and media state, so the query methods see consistent snapshots. stop, also run by
 * the destructor, wakes the loops through an eventfd and a condition variable, joins every thread
 * and frees resources; it does nothing when the listener was never opened.
 */
#include "tools/receiver/receiver.h"

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <clocale>
#include <mpv/client.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/cast/frame.h"
#include "platform/cast/tls.h"

namespace zv::receiver {

using nlohmann::json;
using cast::Clock;
using cast::Message;

namespace {
// A LAUNCH succeeds only for this app id; any other id is answered with LAUNCH_ERROR NOT_FOUND.
constexpr const char* kDefaultReceiverApp = "CC1AD845";
// Media messages are handled only when addressed to this id, and media replies and broadcasts are
// sent from it.
constexpr const char* kTransportId = "web-0";

// Builds n lowercase hex characters from one generator, seeded once from random_device and shared
// by all calls; for example, randomHex(4) gives four characters.
std::string randomHex(int n) {
    static std::mt19937_64 rng{std::random_device{}()};
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(digits[rng() % 16]);
    return s;
}
}  // namespace

// Gives the payload's string "type" field. It gives an empty string for unparsable JSON, for a
// non-object payload, and for a missing or non-string type.
std::string Received::type() const {
    try {
        auto j = json::parse(payload);
        if (j.is_object() && j.contains("type") && j["type"].is_string()) return j["type"].get<std::string>();
    } catch (const json::exception&) {
    }
    return {};
}

// Each accepted client has one Connection, shared through shared_ptr by its serve thread, the
// accept loop and the broadcasters. Both reads and writes on the TLS stream happen under
// writeMutex. Once closing is set, sends return false and the accept loop may reap the connection.
struct Connection {
    std::unique_ptr<cast::TlsStream> stream;
    std::mutex writeMutex;
    std::set<std::string> mediaSenders;  // senders connected to the transport (state mutex)
    std::atomic<bool> closing{false};
    std::thread thread;

    // Encodes m as one frame and writes it with a five-second deadline. It returns false without
    // writing once the connection is closing or has no stream.
    bool send(const Message& m) {
        std::lock_guard lock(writeMutex);
        if (!stream || closing) return false;
        return stream->writeAll(cast::encodeFrame(m), Clock::now() + std::chrono::seconds(5));
    }
    // Writes the bytes unframed, which lets malformed data reach the peer.
    bool sendRaw(const std::string& bytes) {
        std::lock_guard lock(writeMutex);
        if (!stream || closing) return false;
        return stream->writeAll(bytes, Clock::now() + std::chrono::seconds(5));
    }
};

struct Receiver::Impl {
    Options options;
    SSL_CTX* ctx = nullptr;
    int listenFd = -1;
    // An eventfd that stop writes to, so polls in the accept and serve loops return at once
    // instead of waiting out their 500 ms timeout.
    int wake = -1;
    // The port read back after bind. It differs from options.port when that is 0, and it is the
    // port advertised over DNS-SD.
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    // While set, messages are still logged, but handle sends no replies and the status loop
    // reports nothing.
    std::atomic<bool> silent{false};
    std::thread acceptThread;
    std::thread statusThread;

    // Guards the log, the log file, connections, each mediaSenders set and the application and
    // media state. changed is notified on every recorded message and by stop.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Received> log;
    std::ofstream logFile;
    std::vector<std::shared_ptr<Connection>> connections;

    // The running application and its media (mutex).
    bool launched = false;
    std::string sessionId;
    // Counts successful LOADs. It stays 0 until the first one, and until then media status carries
    // an empty status array.
    std::int64_t mediaSessionId = 0;
    json loadedMedia;
    // The playerState last sent to senders, so the status loop reports only changes.
    std::string lastReportedState;

    mpv_handle* mpv = nullptr;  // made on first LOAD; its API is thread-safe

    AvahiThreadedPoll* avahiPoll = nullptr;
    AvahiClient* avahiClient = nullptr;
    AvahiEntryGroup* avahiGroup = nullptr;
    std::atomic<bool> isAnnounced{false};
    // 32 hex digits made once per Impl, used in the TXT id record and, through its first 8 digits,
    // in the service name.
    std::string deviceId = randomHex(32);

    // --- the player ---
    bool ensurePlayer() {
        if (mpv) return true;
        // libmpv refuses to create a handle unless the numeric locale is C.
        setlocale(LC_NUMERIC, "C");
        mpv = mpv_create();
        if (!mpv) return false;
        // Without --window, video and audio output are null, so media is decoded with no display
        // or sound.
        mpv_set_option_string(mpv, "vo", options.window ? "gpu,x11" : "null");
        mpv_set_option_string(mpv, "ao", options.window ? "auto" : "null");
        if (options.window) {
            mpv_set_option_string(mpv, "force-window", "yes");
            mpv_set_option_string(mpv, "title", options.friendlyName.c_str());
        }
        // keep-open leaves a finished file loaded so eof-reached can be read as FINISHED. idle
        // keeps the player alive with no file loaded.
        mpv_set_option_string(mpv, "keep-open", "yes");
        mpv_set_option_string(mpv, "idle", "yes");
        mpv_set_option_string(mpv, "hwdec", "no");
        mpv_set_option_string(mpv, "ytdl", "no");
        mpv_set_option_string(mpv, "terminal", "no");
        mpv_set_option_string(mpv, "input-default-bindings", "no");
        // When initialization fails, the handle is destroyed and mpv stays null, so the next LOAD
        // tries again from the start.
        if (mpv_initialize(mpv) < 0) {
            mpv_terminate_destroy(mpv);
            mpv = nullptr;
            return false;
        }
        return true;
    }
    // Reads a boolean property and returns false when there is no player or the read fails.
    bool flag(const char* name) const {
        int v = 0;
        return mpv && mpv_get_property(mpv, name, MPV_FORMAT_FLAG, &v) >= 0 && v;
    }
    // Gives nullopt when there is no player or the property cannot be read, for example time-pos
    // before playback has started.
    std::optional<double> number(const char* name) const {
        double v = 0;
        if (mpv && mpv_get_property(mpv, name, MPV_FORMAT_DOUBLE, &v) >= 0) return v;
        return std::nullopt;
    }
    // Caller holds the mutex.
    std::pair<std::string, std::string> stateLocked() const {
        // Returns the pair of playerState and idleReason. Idle and end of file are checked before
        // pause, so a paused file that has ended reads IDLE/FINISHED. A missing time-pos counts as
        // BUFFERING.
        if (!mpv || mediaSessionId == 0 || loadedMedia.is_null()) return {"IDLE", ""};
        if (flag("idle-active")) return {"IDLE", "FINISHED"};
        if (flag("eof-reached")) return {"IDLE", "FINISHED"};
        if (flag("pause")) return {"PAUSED", ""};
        if (flag("paused-for-cache") || flag("seeking") || !number("time-pos")) return {"BUFFERING", ""};
        return {"PLAYING", ""};
    }
    json mediaStatusLocked(int requestId) const {
        json status = json::array();
        // Adds one status entry once any LOAD has happened. The entry's media is the loaded media,
        // with a duration added only when mpv knows it.
        if (mediaSessionId != 0) {
            auto [state, idle] = stateLocked();
            json s = {{"mediaSessionId", mediaSessionId},
                      {"playbackRate", 1},
                      {"playerState", state},
                      {"currentTime", number("time-pos").value_or(0)},
                      {"supportedMediaCommands", 15},
                      {"volume", {{"level", 1}, {"muted", false}}}};
            if (!idle.empty()) s["idleReason"] = idle;
            json media = loadedMedia;
            if (auto d = number("duration")) media["duration"] = *d;
            s["media"] = media;
            status.push_back(s);
        }
        return {{"type", "MEDIA_STATUS"}, {"requestId", requestId}, {"status", status}};
    }
    json receiverStatusLocked(int requestId) const {
        json apps = json::array();
        // Lists the single application only while it is launched; otherwise applications is empty.
        if (launched)
            apps.push_back({{"appId", kDefaultReceiverApp},
                            {"displayName", "Default Media Receiver"},
                            {"sessionId", sessionId},
                            {"transportId", kTransportId},
                            {"statusText", "Ready To Cast"},
                            {"namespaces", json::array({{{"name", cast::kNamespaceMedia}}})}});
        return {{"type", "RECEIVER_STATUS"},
                {"requestId", requestId},
                {"status", {{"applications", apps}, {"volume", {{"level", 1.0}, {"muted", false}}}}}};
    }

    // Copies the connections and builds the status under the mutex, then sends outside it, so
    // writes with their five-second deadline never hold the shared lock. The status goes to
    // destination "*" on every connection.
    void broadcastReceiverStatus() {
        std::vector<std::shared_ptr<Connection>> all;
        json status;
        {
            std::lock_guard lock(mutex);
            all = connections;
            status = receiverStatusLocked(0);
        }
        for (auto& c : all) c->send(Message{cast::kReceiverId, "*", cast::kNamespaceReceiver, status.dump()});
    }
    // Sends one message for each pair of connection and connected sender, and records the state it
    // sent so the status loop will not repeat it.
    void broadcastMediaStatus() {
        std::vector<std::pair<std::shared_ptr<Connection>, std::string>> targets;
        json status;
        {
            std::lock_guard lock(mutex);
            for (auto& c : connections)
                for (auto& s : c->mediaSenders) targets.emplace_back(c, s);
            status = mediaStatusLocked(0);
            // An empty status array is recorded as an empty state.
            lastReportedState = status["status"].empty() ? "" : status["status"][0]["playerState"].get<std::string>();
        }
        for (auto& [c, s] : targets) c->send(Message{kTransportId, s, cast::kNamespaceMedia, status.dump()});
    }

    // Appends to the in-memory log and writes one JSON line to the log file when one is open, then
    // wakes waitFor, waitForLog and the status loop.
    void record(const Message& m) {
        std::lock_guard lock(mutex);
        log.push_back(Received{m.source, m.destination, m.ns, m.payload});
        if (logFile.is_open()) {
            logFile << json{{"source", m.source}, {"destination", m.destination}, {"namespace", m.ns},
                            {"payload", m.payload}}
                           .dump()
                    << std::endl;
        }
        changed.notify_all();
    }

    void handle(Connection& c, const Message& m) {
        // Logging comes before the silent check and before parsing, so silent mode and payloads
        // that are not JSON objects are still recorded.
        record(m);
        if (silent) return;
        json p;
        try {
            p = json::parse(m.payload);
        } catch (const json::exception&) {
            return;
        }
        if (!p.is_object()) return;
        const std::string type = p.value("type", "");
        // A missing or non-integer requestId becomes 0.
        const int requestId = p.contains("requestId") && p["requestId"].is_number_integer() ? p["requestId"].get<int>() : 0;
        // Swaps source and destination, so the answer comes from the id the sender addressed and
        // goes back to that sender.
        auto reply = [&](const char* ns, const json& payload) {
            c.send(Message{m.destination, m.source, ns, payload.dump()});
        };

        if (m.ns == cast::kNamespaceHeartbeat) {
            if (type == "PING") reply(cast::kNamespaceHeartbeat, {{"type", "PONG"}});
        } else if (m.ns == cast::kNamespaceConnection) {
            std::lock_guard lock(mutex);
            // Only CONNECT and CLOSE sent to the transport id change who receives media
            // broadcasts; other connection messages are just logged.
            if (m.destination == kTransportId) {
                if (type == "CONNECT") c.mediaSenders.insert(m.source);
                else if (type == "CLOSE") c.mediaSenders.erase(m.source);
            }
        } else if (m.ns == cast::kNamespaceReceiver) {
            if (type == "GET_STATUS") {
                json status;
                {
                    std::lock_guard lock(mutex);
                    status = receiverStatusLocked(requestId);
                }
                reply(cast::kNamespaceReceiver, status);
            } else if (type == "LAUNCH") {
                // A LAUNCH for another app id is refused without touching any state.
                if (p.value("appId", "") != kDefaultReceiverApp) {
                    reply(cast::kNamespaceReceiver, {{"type", "LAUNCH_ERROR"}, {"requestId", requestId}, {"reason", "NOT_FOUND"}});
                    return;
                }
                {
                    std::lock_guard lock(mutex);
                    // A repeated LAUNCH keeps the current session. A new sessionId has hex groups
                    // of 8, 4, 4, 4 and 12 characters.
                    if (!launched) {
                        launched = true;
                        sessionId = randomHex(8) + "-" + randomHex(4) + "-" + randomHex(4) + "-" + randomHex(4) + "-" + randomHex(12);
                    }
                }
                json status;
                {
                    std::lock_guard lock(mutex);
                    status = receiverStatusLocked(requestId);
                }
                reply(cast::kNamespaceReceiver, status);
            } else if (type == "STOP") {
                // Clears the application and its media, then sends the new status to every
                // connection, not only to the one that asked.
                stopApplication();
                broadcastReceiverStatus();
            }
        } else if (m.ns == cast::kNamespaceMedia && m.destination == kTransportId) {
            // Media messages addressed to any id other than the transport are ignored.
            handleMedia(c, m, p, type, requestId);
        }
    }

    void handleMedia(Connection& c, const Message& m, const json& p, const std::string& type, int requestId) {
        // Issues mpv commands while holding the mutex, but each reply is sent only after the lock
        // is released.
        auto reply = [&](const json& payload) { c.send(Message{kTransportId, m.source, cast::kNamespaceMedia, payload.dump()}); };
        std::unique_lock lock(mutex);
        if (type == "LOAD") {
            const json media = p.contains("media") && p["media"].is_object() ? p["media"] : json::object();
            const std::string url = media.value("contentId", "");
            // Answers LOAD_FAILED when there is no contentId, no launched application or no
            // working player, and leaves the state unchanged.
            if (url.empty() || !launched || !ensurePlayer()) {
                lock.unlock();
                reply({{"type", "LOAD_FAILED"}, {"requestId", requestId}});
                return;
            }
            loadedMedia = media;
            ++mediaSessionId;
            const char* cmd[] = {"loadfile", url.c_str(), nullptr};
            mpv_command(mpv, cmd);
            // autoplay defaults to true; autoplay false loads the media paused.
            mpv_set_property_string(mpv, "pause", p.value("autoplay", true) ? "no" : "yes");
        } else if (type == "PLAY" || type == "PAUSE") {
            if (mpv) mpv_set_property_string(mpv, "pause", type == "PLAY" ? "no" : "yes");
        } else if (type == "SEEK") {
            // A SEEK without a numeric currentTime does nothing but still gets a status reply. The
            // time is passed to mpv as absolute seconds in text form.
            if (mpv && p.contains("currentTime") && p["currentTime"].is_number()) {
                const std::string to = std::to_string(p["currentTime"].get<double>());
                const char* cmd[] = {"seek", to.c_str(), "absolute", nullptr};
                mpv_command(mpv, cmd);
            }
        } else if (type == "STOP") {
            // After a STOP, loadedMedia is null, so stateLocked reports IDLE with no reason;
            // mediaSessionId is kept.
            if (mpv) {
                const char* cmd[] = {"stop", nullptr};
                mpv_command(mpv, cmd);
            }
            loadedMedia = json();
        } else if (type != "GET_STATUS") {
            // GET_STATUS reaches the status reply below, while every other unknown type gets
            // INVALID_REQUEST.
            lock.unlock();
            reply({{"type", "INVALID_REQUEST"}, {"requestId", requestId}, {"reason", "INVALID_COMMAND"}});
            return;
        }
        // Let mpv take the command before reporting.
        lock.unlock();
        // The mutex stays released during the 50 ms wait, so other threads are not held up.
        // GET_STATUS replies at once.
        if (type != "GET_STATUS") std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lock.lock();
        json status = mediaStatusLocked(requestId);
        lastReportedState = status["status"].empty() ? "" : status["status"][0]["playerState"].get<std::string>();
        lock.unlock();
        reply(status);
    }

    void stopApplication() {
        // Resets the application, the session and the media, and stops playback.
        std::lock_guard lock(mutex);
        launched = false;
        sessionId.clear();
        loadedMedia = json();
        if (mpv) {
            const char* cmd[] = {"stop", nullptr};
            mpv_command(mpv, cmd);
        }
        // After the application stops, senders have to CONNECT again before they receive media
        // broadcasts.
        for (auto& c : connections) c->mediaSenders.clear();
    }

    // Reads from one connection until the peer closes, a frame fails to parse, stop is called or
    // closing is set.
    void serve(std::shared_ptr<Connection> c) {
        cast::FrameReader reader;
        char buffer[16 * 1024];
        while (!stopping && !c->closing) {
            pollfd fds[2] = {{c->stream->fd(), POLLIN, 0}, {wake, POLLIN, 0}};
            // poll runs only when the TLS layer holds no decrypted bytes, because bytes already
            // buffered never make the socket readable. The 500 ms timeout makes the loop check its
            // flags again.
            if (!c->stream->hasPending()) ::poll(fds, 2, 500);
            if (stopping || c->closing) break;
            bool closed = false;
            // Keeps reading until the stream would block, so everything that has arrived is
            // handled before the next poll.
            for (;;) {
                std::size_t got = 0;
                cast::TlsStream::Read r;
                {
                    // The read takes writeMutex because senders on other threads use the same TLS
                    // stream.
                    std::lock_guard lock(c->writeMutex);
                    r = c->stream->read(buffer, sizeof buffer, got);
                }
                if (r == cast::TlsStream::Read::wouldBlock) break;
                if (r != cast::TlsStream::Read::data) {
                    closed = true;
                    break;
                }
                // A single read may complete several frames, and each is handled in turn on this
                // thread.
                reader.feed(buffer, got);
                while (auto m = reader.next()) handle(*c, *m);
                // A framing error ends the connection, since the rest of the byte stream cannot be
                // split into frames.
                if (reader.failed()) {
                    std::cerr << "receiver: " << reader.error() << std::endl;
                    closed = true;
                    break;
                }
            }
            if (closed) break;
        }
        {
            // closing is set under writeMutex, so no send can start on a closed stream. The accept
            // loop joins this thread later.
            std::lock_guard lock(c->writeMutex);
            c->closing = true;
            c->stream->close();
        }
    }

    void acceptLoop() {
        while (!stopping) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake, POLLIN, 0}};
            ::poll(fds, 2, 500);
            if (stopping) break;
            // A timeout, or a wake-up with no pending client, goes back to check stopping.
            if (!(fds[0].revents & POLLIN)) continue;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string error;
            // The TLS handshake runs on the accept thread with a five-second deadline, so a slow
            // client delays the next accept.
            auto stream = cast::TlsStream::accept(ctx, fd, Clock::now() + std::chrono::seconds(5), error);
            if (!stream) {
                std::cerr << "receiver: " << error << std::endl;
                continue;
            }
            auto c = std::make_shared<Connection>();
            c->stream = std::move(stream);
            std::lock_guard lock(mutex);
            // Forget connections that have finished.
            std::erase_if(connections, [](const std::shared_ptr<Connection>& old) {
                // Only connections marked closing are joined and dropped, and their threads have
                // already left their serve loop.
                if (!old->closing) return false;
                if (old->thread.joinable()) old->thread.join();
                return true;
            });
            connections.push_back(c);
            // The thread holds its own shared_ptr, which keeps the Connection alive for as long as
            // serve runs.
            c->thread = std::thread([this, c] { serve(c); });
        }
    }

    // Reports changes the player makes by itself (buffering ends, the end of the media).
    void statusLoop() {
        // Wakes every 250 ms or on each notification. It broadcasts only when media has been
        // loaded, silent mode is off, and the state differs from the one last reported, for
        // example when buffering ends or playback reaches the end.
        while (!stopping) {
            {
                std::unique_lock lock(mutex);
                changed.wait_for(lock, std::chrono::milliseconds(250), [&] { return stopping.load(); });
                if (stopping) break;
                if (silent || mediaSessionId == 0) continue;
                auto state = stateLocked().first;
                if (state == lastReportedState) continue;
            }
            // The broadcast takes the mutex itself, so it is called after the scoped lock has been
            // released.
            broadcastMediaStatus();
        }
    }

    // --- DNS-SD ---
    static void groupChanged(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata) {
        // isAnnounced is true only while the entry group is established.
        auto* me = static_cast<Impl*>(userdata);
        me->isAnnounced = state == AVAHI_ENTRY_GROUP_ESTABLISHED;
    }
    static void clientChanged(AvahiClient* client, AvahiClientState state, void* userdata) {
        // Runs on the Avahi poll thread and registers the service once, the first time the client
        // is running.
        auto* me = static_cast<Impl*>(userdata);
        if (state != AVAHI_CLIENT_S_RUNNING || me->avahiGroup) return;
        me->avahiGroup = avahi_entry_group_new(client, groupChanged, me);
        if (!me->avahiGroup) return;
        const std::string id = "id=" + me->deviceId, fn = "fn=" + me->options.friendlyName;
        // The service name is a fixed prefix plus the first 8 digits of deviceId, and it
        // advertises the port that was actually bound.
        int rc = avahi_entry_group_add_service(me->avahiGroup, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                               ("Zorivel-" + me->deviceId.substr(0, 8)).c_str(), "_googlecast._tcp",
                                               nullptr, nullptr, static_cast<uint16_t>(me->boundPort), id.c_str(),
                                               fn.c_str(), "md=Zorivel Receiver", "ve=05", "ca=4101", "st=0",
                                               static_cast<const char*>(nullptr));
        if (rc < 0 || avahi_entry_group_commit(me->avahiGroup) < 0)
            std::cerr << "receiver: cannot announce: " << avahi_strerror(rc) << std::endl;
    }
    // Failures here are only logged, and the receiver keeps working without an announcement.
    void announce() {
        avahiPoll = avahi_threaded_poll_new();
        if (!avahiPoll) return;
        int error = 0;
        avahiClient = avahi_client_new(avahi_threaded_poll_get(avahiPoll), AvahiClientFlags(0), clientChanged, this, &error);
        if (!avahiClient) {
            std::cerr << "receiver: no DNS-SD announcement (" << avahi_strerror(error) << ")" << std::endl;
            avahi_threaded_poll_free(avahiPoll);
            avahiPoll = nullptr;
            return;
        }
        avahi_threaded_poll_start(avahiPoll);
    }
};

// Impl is created before the options are moved into it.
Receiver::Receiver(Options options) : impl_(std::make_shared<Impl>()) { impl_->options = std::move(options); }

// Stopping in the destructor joins every thread before the Impl they use is destroyed.
Receiver::~Receiver() { stop(); }

void Receiver::start() {
    // Ignoring SIGPIPE makes writes to a closed peer fail with an error instead of ending the
    // process.
    auto& d = *impl_;
    ::signal(SIGPIPE, SIG_IGN);
    std::string error;
    // start throws runtime_error when the certificate cannot be made, the host is not IPv4, or
    // bind or listen fails.
    d.ctx = cast::makeSelfSignedServerContext(d.options.friendlyName, error);
    if (!d.ctx) throw std::runtime_error(error);
    d.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    d.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(d.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(d.options.port));
    // host must be a dotted IPv4 address.
    if (inet_pton(AF_INET, d.options.host.c_str(), &addr.sin_addr) != 1)
        throw std::runtime_error("receiver: not an IPv4 address: " + d.options.host);
    if (::bind(d.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(d.listenFd, 16) != 0)
        throw std::runtime_error("receiver: cannot listen on port " + std::to_string(d.options.port));
    socklen_t len = sizeof addr;
    // Reads back the port that bind chose, which matters when port 0 was requested.
    getsockname(d.listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    d.boundPort = ntohs(addr.sin_port);
    if (!d.options.logPath.empty()) d.logFile.open(d.options.logPath, std::ios::app);
    // The threads capture d by reference, which holds only because stop joins them before the Impl
    // can go away.
    d.acceptThread = std::thread([&d] { d.acceptLoop(); });
    d.statusThread = std::thread([&d] { d.statusLoop(); });
    // The announcement comes last because its callback reads boundPort.
    if (d.options.announce) d.announce();
}

void Receiver::stop() {
    auto& d = *impl_;
    // A listenFd below zero means start never opened the listener or stop already ran, so a second
    // call does nothing.
    if (d.listenFd < 0) return;
    d.stopping = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(d.wake, &one, sizeof one);
    d.changed.notify_all();
    // The accept thread is joined before the connection list is copied, so no new connection can
    // appear after the copy.
    if (d.acceptThread.joinable()) d.acceptThread.join();
    if (d.statusThread.joinable()) d.statusThread.join();
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(d.mutex);
        all = d.connections;
    }
    for (auto& c : all)
        if (c->thread.joinable()) c->thread.join();
    // The poll thread is stopped before the client is freed, so no Avahi callback runs during
    // teardown.
    if (d.avahiPoll) avahi_threaded_poll_stop(d.avahiPoll);
    if (d.avahiClient) avahi_client_free(d.avahiClient);
    if (d.avahiPoll) avahi_threaded_poll_free(d.avahiPoll);
    d.avahiPoll = nullptr;
    d.avahiClient = nullptr;
    // The player is destroyed only after every thread that calls into it has been joined.
    if (d.mpv) mpv_terminate_destroy(d.mpv);
    d.mpv = nullptr;
    ::close(d.listenFd);
    d.listenFd = -1;
    ::close(d.wake);
    SSL_CTX_free(d.ctx);
    d.ctx = nullptr;
}

int Receiver::port() const { return impl_->boundPort; }

// Returns a copy of the log taken under the mutex.
std::vector<Received> Receiver::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

// Returns true as soon as any logged message matches, or false after timeout seconds.
bool Receiver::waitFor(const std::function<bool(const Received&)>& match, double timeout) const {
    return waitForLog(
        [&](const std::vector<Received>& log) {
            for (const auto& r : log)
                if (match(r)) return true;
            return false;
        },
        timeout);
}

// Checks the predicate first and again on each notification, with the timeout in fractional
// seconds, and returns its final result.
bool Receiver::waitForLog(const std::function<bool(const std::vector<Received>&)>& done, double timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return done(impl_->log); });
}

std::string Receiver::playerState() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->stateLocked().first;
}

double Receiver::currentTime() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->number("time-pos").value_or(0);
}

// Empty when nothing has been loaded or after a media STOP or an application STOP.
std::string Receiver::contentId() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->loadedMedia.is_object() ? impl_->loadedMedia.value("contentId", "") : "";
}

bool Receiver::announced() const { return impl_->isAnnounced; }

void Receiver::setSilent(bool silent) { impl_->silent = silent; }

void Receiver::sendGarbage() {
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(impl_->mutex);
        all = impl_->connections;
    }
    // A length-delimited field claiming more bytes than the frame has.
    const std::string garbage("\x00\x00\x00\x05\x0a\xff\xff\xff\x0f", 9);
    for (auto& c : all) c->sendRaw(garbage);
}

// shutdown makes the serve thread's next read fail, which ends its loop. Finished threads are
// joined later by the accept loop or by stop.
void Receiver::dropConnections() {
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(impl_->mutex);
        all = impl_->connections;
    }
    for (auto& c : all) {
        std::lock_guard lock(c->writeMutex);
        c->closing = true;
        if (c->stream) ::shutdown(c->stream->fd(), SHUT_RDWR);
    }
}

}  // namespace zv::receiver
