#include "tools/service/service.h"

#include "tools/service/iptv.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace zv::service {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Both directories come from preprocessor definitions supplied by the build.
fs::path defaultFixturesDir() { return ZV_SERVICE_FIXTURES_DIR; }
fs::path defaultMediaDir() { return ZV_SERVICE_MEDIA_DIR; }

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // ASCII-only case folding, so "Api-Key" and "api-key" compare equal regardless of locale.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// Returns the first header whose name matches without regard to case; any later duplicates are not
// seen.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

namespace {

constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";

json loadJson(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    try {
        // Malformed JSON throws here and is rethrown with the file's name in front.
        return json::parse(in);
    } catch (const json::exception& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

std::optional<std::string> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    // Searching resumes after the inserted text, so a replacement that contains the pattern does
    // not loop: "{base}" replaced by "x{base}" gives "x{base}" once.
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Recurses through arrays and object values and replaces only inside strings; object keys are left
// as they are.
void substituteBase(json& value, const std::string& base) {
    if (value.is_string())
        replaceAll(value.get_ref<std::string&>(), "{base}", base);
    else if (value.is_structured())
        for (auto& element : value) substituteBase(element, base);
}

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A file name with no directory part and no way to climb out of the folder.
bool isPlainName(std::string_view name) {
    // The first character must be a letter or digit, so "..", ".hidden" and "-x" are refused.
    // "seg-001.ts" passes. A slash can never appear.
    if (name.empty() || name.size() > 255 || !isAsciiAlnum(name[0])) return false;
    for (char c : name)
        if (!isAsciiAlnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

std::string contentTypeOf(const fs::path& file) {
    static const std::map<std::string, std::string> types = {
        {".m3u8", "application/vnd.apple.mpegurl"},
        {".ts", "video/mp2t"},
        {".mp4", "video/mp4"},
        {".m4s", "video/iso.segment"},
        {".aac", "audio/aac"},
        {".vtt", "text/vtt"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".webp", "image/webp"},
        {".json", "application/json"},
    };
    // Only the last extension counts, and case matters: "clip.MP4" goes out as
    // application/octet-stream.
    auto it = types.find(file.extension().string());
    return it == types.end() ? "application/octet-stream" : it->second;
}

void sendText(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, kText);
}

void sendJson(httplib::Response& res, int status, const json& value) {
    res.status = status;
    // Compact output. Invalid UTF-8 in a string is replaced instead of throwing inside a handler.
    res.set_content(value.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

// Shuts down the server side of connections to `serverPort`: the one from
// `clientPort`, or all of them. The HTTP library does not hand sockets to
// handlers, so they are found among the process's descriptors by their ports.
int shutdownConnections(int serverPort, std::optional<int> clientPort) {
    int count = 0;
    std::error_code ec;
    // If /proc/self/fd cannot be listed, ec is set and the loop yields nothing, so the count is 0.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        // Entries whose names are not numbers are skipped.
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        // Anything that is not a connected IPv4 socket fails one of these checks and is skipped,
        // including listening sockets, which have no peer.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
            local.ss_family != AF_INET || peer.ss_family != AF_INET)
            continue;
        // Selected by local port, so only connections accepted by the server on serverPort count.
        // The playlist server's connections have another local port.
        if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != serverPort) continue;
        // Each match is shut down, not closed: the library still owns the descriptor, while
        // shutdown ends reads and writes on it at once.
        if (clientPort && ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) != *clientPort)
            continue;
        ::shutdown(fd, SHUT_RDWR);
        ++count;
    }
    return count;
}

// Subclassed only to reach the listening socket, which the library keeps as a protected member.
class HttpServer : public httplib::Server {
public:
    // The library listens with a backlog of 5, too few for a burst of clients.
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

}  // namespace

struct Server::Impl {
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // Decides whether wrap compares the "api-key" header with the configured key before calling
    // the handler.
    enum class Key { Required, NotChecked };

    // back and host start from the options. setBack, setHostValue and /_control change them later.
    explicit Impl(Options o) : options(std::move(o)), back(options.back), host(options.host_value) {}

    Options options;
    HttpServer http;
    // Made only when a playlist port is configured.
    std::unique_ptr<PlaylistServer> playlist;
    std::thread thread;
    // Set by the listener thread when listen_after_bind returns; start polls it together with
    // is_running.
    std::atomic<bool> listenReturned{false};
    bool started = false;
    int port = 0;
    std::string base;

    // Fixtures with "{base}" replaced; fixed once serving.
    json catalogue;
    json episodes;
    json live;
    std::map<std::string, std::string> links;
    // Every "lnk" found in live.json's categories; liveStream answers only these.
    std::set<std::string> liveLinks;

    // Guards faults, back, host, log and stopping. The condition variable wakes pauses when
    // stopping is set.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::string, Fault> faults;
    std::optional<bool> back;
    std::optional<std::string> host;
    std::vector<RecordedRequest> log;
    // Declared after options, and members are built in declaration order, so this reads the
    // database path already moved into options.
    QueryStore queries{options.database_file};

    void loadFixtures() {
        const fs::path& dir = options.fixtures_dir;
        catalogue = loadJson(dir / "catalogue.json");
        // splash writes into back_ctrl, so it must be an object before serving starts.
        if (!catalogue.is_object() || !catalogue.contains("back_ctrl") ||
            !catalogue["back_ctrl"].is_object())
            throw std::runtime_error((dir / "catalogue.json").string() + ": no back_ctrl object");
        episodes = loadJson(dir / "episodes.json");
        if (!episodes.is_object())
            throw std::runtime_error((dir / "episodes.json").string() + ": not an object");
        const json linkTable = loadJson(dir / "links.json");
        if (!linkTable.is_object())
            throw std::runtime_error((dir / "links.json").string() + ": not an object");
        // Each id must map to a string, as in {"42": "{base}/media/a.m3u8"}; a number there stops
        // the start with an error.
        for (const auto& [id, address] : linkTable.items()) {
            if (!address.is_string())
                throw std::runtime_error((dir / "links.json").string() + ": " + id +
                                         " is not a string");
            links[id] = address.get<std::string>();
        }
        live = loadJson(dir / "live.json");
        if (!live.is_array())
            throw std::runtime_error((dir / "live.json").string() + ": not an array");
        // Categories or items without the expected shape are skipped rather than rejected.
        for (const auto& category : live)
            if (category.contains("items") && category["items"].is_array())
                for (const auto& item : category["items"])
                    if (item.contains("lnk") && item["lnk"].is_string())
                        liveLinks.insert(item["lnk"].get<std::string>());
    }

    void substituteFixtures() {
        substituteBase(catalogue, base);
        substituteBase(episodes, base);
        substituteBase(live, base);
        for (auto& [id, address] : links) replaceAll(address, "{base}", base);
    }

    void record(const httplib::Request& req) {
        // Keeps the method, the path, the full target with its query, the headers and the body.
        RecordedRequest r{req.method, req.path, req.target, {}, req.body};
        for (const auto& [name, value] : req.headers) {
            // The library adds the peer's and its own address as headers.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT")
                continue;
            r.headers.emplace_back(name, value);
        }
        std::lock_guard lock(mutex);
        log.push_back(std::move(r));
    }

    // An exact-path fault wins over the all-paths one. A fault with times 2 is returned twice: the
    // first use leaves 1, the second reaches 0 and erases it. A fault with times 0 is never
    // counted down.
    std::optional<Fault> takeFault(const std::string& path) {
        std::lock_guard lock(mutex);
        auto it = faults.find(path);
        if (it == faults.end()) it = faults.find(kAllPaths);
        if (it == faults.end()) return std::nullopt;
        Fault fault = it->second;
        // The copy returned was taken before the count went down.
        if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
        return fault;
    }

    void pause(int ms) {
        std::unique_lock lock(mutex);
        // Returns early once stop sets stopping, so a long delay does not hold up shutdown.
        wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
    }

    // Every request but the control endpoint's goes through here: it is logged,
    // then the fault of its path (if any) and the key check come before the answer.
    httplib::Server::Handler wrap(Key key, Handler handler) {
        return [this, key, handler = std::move(handler)](const httplib::Request& req,
                                                         httplib::Response& res) {
            // Logged before the fault is taken, so dropped, delayed and refused requests all
            // appear in the log.
            record(req);
            const std::optional<Fault> fault = takeFault(req.path);
            if (fault && fault->delay_ms > 0) pause(fault->delay_ms);
            if (fault && fault->drop) {
                // Only this client's connection is found, by its remote port. If none is found,
                // the client gets a 500 instead of a dropped connection.
                if (shutdownConnections(port, req.remote_port) == 0)
                    sendText(res, 500, "the connection could not be dropped\n");
                return;
            }
            // A redirect replaces the handler entirely; its status is the fault's status if set,
            // else 302.
            if (fault && !fault->redirect.empty()) {
                res.set_redirect(fault->redirect, fault->status != 0 ? fault->status : 302);
                return;
            }
            // The key check comes after delay, drop and redirect, so those faults also hit
            // requests with no key.
            if (key == Key::Required && req.get_header_value("api-key") != options.api_key)
                sendText(res, 401, "missing or wrong api-key\n");
            else
                handler(req, res);
            // The fault's status and body override whatever the handler produced. The body keeps
            // the handler's Content-Type unless the fault names one.
            if (fault && fault->status != 0) res.status = fault->status;
            if (fault && fault->body) {
                std::string type = fault->content_type;
                if (type.empty()) type = res.get_header_value("Content-Type");
                res.set_content(*fault->body, type.empty() ? kText : type);
            }
            // Last, so the final status and body are what trickles out.
            if (fault && fault->trickle_ms > 0) trickle(res, fault->trickle_ms);
        };
    }

    // A slow link: the body goes out chunked, in pieces with pauses between.
    void trickle(httplib::Response& res, int ms) {
        // The body moves into a shared buffer owned by the provider, which the library calls after
        // this handler returns.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        // Pieces of about an eighth, rounded up, and at least one byte. A 20-byte body uses pieces
        // of 3: six of 3 bytes, then one of 2.
        const std::size_t piece = std::max<std::size_t>(1, (body->size() + 7) / 8);
        std::string type = res.get_header_value("Content-Type");
        res.set_chunked_content_provider(type.empty() ? kText : type,
                                         [this, body, piece, ms](std::size_t offset, httplib::DataSink& sink) {
                                             // No pause before the first piece; every later call
                                             // waits ms, the final call that ends the stream
                                             // included, unless stop cuts it short.
                                             if (offset > 0) pause(ms);
                                             if (offset >= body->size()) {
                                                 sink.done();
                                                 return true;
                                             }
                                             const std::size_t n = std::min(piece, body->size() - offset);
                                             // A false return from sink.write ends the stream when
                                             // the client is gone.
                                             return sink.write(body->data() + offset, n);
                                         });
    }

    void splash(const httplib::Request&, httplib::Response& res) {
        std::optional<bool> value;
        {
            std::lock_guard lock(mutex);
            // Copied under the lock; building the answer happens outside it.
            value = back;
        }
        // A copy, so the stored fixture is never modified.
        json answer = catalogue;
        // With no switch set, back_ctrl.back stays whatever catalogue.json holds.
        if (value) answer["back_ctrl"]["back"] = *value;
        sendJson(res, 200, answer);
    }

    void episodesOf(const httplib::Request& req, httplib::Response& res) {
        if (!req.has_param("ser")) return sendJson(res, 400, {{"error", "missing ser"}});
        // Looked up by the series id given in "ser".
        auto it = episodes.find(req.get_param_value("ser"));
        if (it == episodes.end()) return sendJson(res, 404, {{"error", "unknown series"}});
        sendJson(res, 200, *it);
    }

    void streamAddress(const httplib::Request& req, httplib::Response& res) {
        if (!req.has_param("epik")) return sendText(res, 400, "missing epik\n");
        auto it = links.find(req.get_param_value("epik"));
        if (it == links.end()) return sendText(res, 404, "unknown episode\n");
        // The stored address, with "{base}" already replaced, goes out as plain text with no
        // newline.
        sendText(res, 200, it->second);
    }

    void serveFile(const fs::path& file, httplib::Response& res) {
        std::error_code ec;
        std::optional<std::string> data;
        if (fs::is_regular_file(file, ec)) data = readFile(file);
        if (!data) return sendText(res, 404, "not found\n");
        // Playlists name their segments by absolute address.
        if (file.extension() == ".m3u8") replaceAll(*data, "{base}", base);
        res.status = 200;
        // Status and type are set here because the file read succeeded.
        res.set_content(std::move(*data), contentTypeOf(file));
    }

    // A cast receiver fetches media itself, from another origin.
    void mediaFile(const fs::path& dir, const httplib::Request& req, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Origin", "*");
        // The route's capture: everything after the directory part, up to the next slash.
        const std::string name = req.matches[1];
        // The capture never contains a slash. isPlainName also refuses ".." and names over 255
        // characters.
        if (!isPlainName(name)) return sendText(res, 400, "bad file name\n");
        serveFile(dir / name, res);
    }

    void liveStream(const httplib::Request& req, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Origin", "*");
        const std::string link = req.get_param_value("link");
        // A link not listed in live.json gets 404 before the file system is touched.
        if (!liveLinks.count(link)) return sendText(res, 404, "unknown channel\n");
        const fs::path own = options.media_dir / ("live-" + link + ".m3u8");
        std::error_code ec;
        // A channel with its own live-LINK.m3u8 gets that playlist, and every other channel shares
        // live.m3u8. isPlainName keeps the link from reaching outside the media folder.
        serveFile(isPlainName(link) && fs::is_regular_file(own, ec)
                      ? own
                      : options.media_dir / "live.m3u8",
                  res);
    }

    // The realtime database's rules: see QueryStore. The operator's key
    // comes as the REST form's "auth" parameter.
    bool operatorAccess(const httplib::Request& req) const {
        // An empty configured key grants nothing, whatever "auth" says.
        return !options.operator_key.empty() && req.get_param_value("auth") == options.operator_key;
    }

    void putVipChild(const httplib::Request& req, httplib::Response& res) {
        // Captures 1 and 2 are the key and the child from the path. The store decides the status
        // and the body.
        auto answer = queries.put(req.matches[1], req.matches[2], req.body, operatorAccess(req));
        sendJson(res, answer.status, answer.body);
    }

    void getVipQueries(const httplib::Request& req, httplib::Response& res) {
        auto answer = queries.read(operatorAccess(req));
        sendJson(res, answer.status, answer.body);
    }

    // Every other write to the database, and every other read of the node.
    void databaseRefusal(const httplib::Request&, httplib::Response& res) {
        sendJson(res, 401, {{"error", "Permission denied"}});
    }

    void getHost(const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        // JSON null when no host value is set; otherwise the string as JSON.
        sendJson(res, 200, host ? json(*host) : json(nullptr));
    }

    // POST /_control: a JSON object that sets a fault, clears faults, or sets
    // the "back" and "host" switches. Nothing changes unless all of it is valid.
    void control(const httplib::Request& req, httplib::Response& res) {
        // Parsed without exceptions, so a malformed body gets a 400 below rather than throwing.
        const json j = json::parse(req.body, nullptr, false);
        if (j.is_discarded() || !j.is_object())
            return sendJson(res, 400, {{"error", "expected a JSON object"}});
        std::optional<Fault> fault;
        std::string path = kAllPaths;
        // The outer optional says whether the field was sent, the inner one what to store:
        // {"back":null} clears the switch, {"back":false} sets it to false.
        std::optional<std::optional<bool>> newBack;
        std::optional<std::optional<std::string>> newHost;
        bool clear = false;
        try {
            // get<std::string> and get<bool> throw on a wrong type, caught below as a 400 before
            // anything changes.
            if (j.contains("path")) path = j["path"].get<std::string>();
            clear = j.value("clear", false);
            if (j.contains("back"))
                newBack = j["back"].is_null() ? std::nullopt
                                              : std::optional<bool>(j["back"].get<bool>());
            if (j.contains("host_value"))
                newHost = j["host_value"].is_null()
                              ? std::nullopt
                              : std::optional<std::string>(j["host_value"].get<std::string>());
            // Any one of these fields makes the request set a fault. Fields left out become 0,
            // false or empty, which means no effect.
            for (const char* field :
                 {"delay_ms", "status", "body", "content_type", "drop", "times", "redirect", "trickle_ms"})
                if (j.contains(field)) fault.emplace();
            if (fault) {
                fault->delay_ms = j.value("delay_ms", 0);
                fault->status = j.value("status", 0);
                if (j.contains("body")) fault->body = j["body"].get<std::string>();
                fault->content_type = j.value("content_type", std::string());
                fault->drop = j.value("drop", false);
                fault->times = j.value("times", 0);
                fault->redirect = j.value("redirect", std::string());
                fault->trickle_ms = j.value("trickle_ms", 0);
                // Checked before the lock is taken, so an out-of-range value leaves every fault as
                // it was.
                if (fault->delay_ms < 0 || fault->times < 0 || fault->trickle_ms < 0 ||
                    (fault->status != 0 && (fault->status < 100 || fault->status > 599)))
                    return sendJson(res, 400, {{"error", "delay_ms, status or times out of range"}});
            }
        } catch (const json::exception& e) {
            return sendJson(res, 400, {{"error", e.what()}});
        }
        {
            std::lock_guard lock(mutex);
            // clear with a path removes only that path's fault; clear alone removes every fault.
            // Clearing runs before the new fault is stored, so {"clear":true,"status":503} leaves
            // exactly one fault, for all paths.
            if (clear) {
                if (j.contains("path"))
                    faults.erase(path);
                else
                    faults.clear();
            }
            if (fault) faults[path] = *fault;
            if (newBack) back = *newBack;
            if (newHost) host = *newHost;
        }
        sendJson(res, 200, {{"ok", true}});
    }

    void requestLog(const httplib::Request&, httplib::Response& res) {
        json list = json::array();
        std::lock_guard lock(mutex);
        // The lock is held while the list is built, so the snapshot is consistent.
        for (const auto& r : log) {
            // The key stays in memory; over HTTP only whether it was right.
            json headers = json::array();
            for (const auto& [name, value] : r.headers)
                headers.push_back({name, equalsIgnoringCase(name, "api-key")
                                             ? (value == options.api_key ? "<right>" : "<wrong>")
                                             : value});
            list.push_back({{"method", r.method},
                            {"path", r.path},
                            {"target", r.target},
                            {"headers", headers},
                            {"body", r.body}});
        }
        sendJson(res, 200, list);
    }

    // The series page's trailer: the sample film under the clip's id, and a
    // link to the clip under another host name of this service (as an embed
    // page links to its site). The id is a plain name, so it goes into the
    // page as it is.
    void trailerPage(const httplib::Request& req, httplib::Response& res) {
        // An empty clip is used when the route supplies no capture.
        const std::string clip = req.matches.size() > 1 ? req.matches[1].str() : std::string();
        const std::string site = "http://localhost:" + std::to_string(req.local_port) + "/trailer/embed/" + clip;
        res.status = 200;
        res.set_content("<!doctype html>\n<html lang=\"ar\"><head><meta charset=\"utf-8\"><title>" + clip +
                            "</title></head>\n<body style=\"margin:0;background:#000\">"
                            "<video src=\"/media/series.mp4\" controls autoplay style=\"width:100%;display:block\">"
                            "</video><a id=\"site\" href=\"" + site +
                            "\" style=\"display:block;padding:6px 8px;font:14px sans-serif;color:#9cf\">" + clip +
                            "</a></body></html>\n",
                        "text/html; charset=utf-8");
    }

    void notFound(const httplib::Request&, httplib::Response& res) {
        sendText(res, 404, "not found\n");
    }

    void routes() {
        // Binds a member handler to this Impl for the route table.
        auto on = [this](void (Impl::*method)(const httplib::Request&, httplib::Response&)) {
            return [this, method](const httplib::Request& req, httplib::Response& res) {
                (this->*method)(req, res);
            };
        };
        const Key key = Key::Required;
        const Key open = Key::NotChecked;
        // These API routes require the api-key header.
        http.Post("/ios/splash", wrap(key, on(&Impl::splash)));
        http.Post("/ios/episodes", wrap(key, on(&Impl::episodesOf)));
        http.Post("/ios/getLink", wrap(key, on(&Impl::streamAddress)));
        // Both variants share one handler and one link table.
        http.Post("/ios/getLinkgc", wrap(key, on(&Impl::streamAddress)));
        http.Get("/ios/live", wrap(key, [this](const httplib::Request&, httplib::Response& res) {
                     sendJson(res, 200, live);
                 }));
        http.Get("/ios/ip", wrap(key, [](const httplib::Request& req, httplib::Response& res) {
                     sendText(res, 200, req.remote_addr);
                 }));
        // Played by the player and the receiver, which send no key.
        http.Get("/ios/live/mo\\.m3u8", wrap(open, on(&Impl::liveStream)));

        // The database routes never check the api-key; the store's own rules and "auth" decide
        // access.
        http.Get("/rtdb/host\\.json", wrap(open, on(&Impl::getHost)));
        http.Get("/rtdb/VIPqueries\\.json", wrap(open, on(&Impl::getVipQueries)));
        http.Put("/rtdb/VIPqueries/([^/]+)/([^/]+)\\.json", wrap(open, on(&Impl::putVipChild)));
        // Registered after the specific VIPqueries routes, which the library tries first, so only
        // other database paths get the refusal.
        http.Get("/rtdb/.*", wrap(open, on(&Impl::databaseRefusal)));
        http.Put("/rtdb/.*", wrap(open, on(&Impl::databaseRefusal)));
        http.Post("/rtdb/.*", wrap(open, on(&Impl::databaseRefusal)));
        http.Patch("/rtdb/.*", wrap(open, on(&Impl::databaseRefusal)));
        http.Delete("/rtdb/.*", wrap(open, on(&Impl::databaseRefusal)));

        http.Get("/media/([^/]+)",
                 wrap(open, [this](const httplib::Request& req, httplib::Response& res) {
                     mediaFile(options.media_dir, req, res);
                 }));
        http.Get("/images/([^/]+)",
                 wrap(open, [this](const httplib::Request& req, httplib::Response& res) {
                     mediaFile(options.media_dir / "images", req, res);
                 }));

        http.Get("/trailer/embed/([A-Za-z0-9_-]+)", wrap(open, on(&Impl::trailerPage)));

        // base is already set, because routes runs after binding. The ad routes skip the key
        // check.
        addAdRoutes(http, [this](RouteHandler h) { return wrap(Key::NotChecked, std::move(h)); }, base);

        // Not wrapped: control requests are neither logged nor faulted, so a fault on all paths
        // cannot block its own removal.
        http.Post("/_control", on(&Impl::control));
        http.Get("/_control/requests", on(&Impl::requestLog));

        // Anything else is logged and subject to faults like the rest.
        http.Get(".*", wrap(open, on(&Impl::notFound)));
        http.Post(".*", wrap(open, on(&Impl::notFound)));
        http.Put(".*", wrap(open, on(&Impl::notFound)));
        http.Patch(".*", wrap(open, on(&Impl::notFound)));
        http.Delete(".*", wrap(open, on(&Impl::notFound)));
    }
};

// Nothing is bound or loaded until start.
Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() { stop(); }

void Server::start() {
    Impl& d = *impl_;
    // A Server starts only once. started stays true even when the listener does not come up, so a
    // second start also throws.
    if (d.started) throw std::runtime_error("zorivel-service: already started");
    if (d.options.api_key.empty()) throw std::runtime_error("zorivel-service: no api key");
    // Fixture and database file errors throw before any socket is bound.
    d.loadFixtures();
    d.queries.load();

    // The HTTP library writes with plain send(): a client that hangs up (or a
    // dropped connection) would otherwise end the process with SIGPIPE.
    struct sigaction current {};
    // Replaced only when still the default, so a handler the embedding program installed stays in
    // place.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);

    // Without SO_REUSEPORT, which the library sets: a second service on a
    // taken port must fail rather than share it.
    d.http.set_socket_options([](socket_t sock) {
        // SO_REUSEADDR still lets a restarted service bind while old connections linger in
        // TIME_WAIT.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Idle keep-alive connections each hold a worker.
    d.http.new_task_queue = [] { return new httplib::ThreadPool(32); };

    // As in PlaylistServer::start: 0 takes any free port, and a fixed port is kept once bound.
    if (d.options.port == 0) {
        d.port = d.http.bind_to_any_port("127.0.0.1");
        if (d.port < 0) throw std::runtime_error("zorivel-service: cannot listen on 127.0.0.1");
    } else {
        if (!d.http.bind_to_port("127.0.0.1", d.options.port))
            throw std::runtime_error("zorivel-service: cannot listen on 127.0.0.1:" +
                                     std::to_string(d.options.port));
        d.port = d.options.port;
    }
    // Raises the backlog on the already bound socket before the listener thread starts accepting.
    d.http.widenBacklog();
    // Must be set before substituteFixtures, routes and the playlist's stream address, which all
    // use it.
    d.base = "http://127.0.0.1:" + std::to_string(d.port);
    d.substituteFixtures();
    d.routes();
    // An unset playlist_port means no playlist server; 0 means one on any free port.
    if (d.options.playlist_port) {
        fs::path tls = d.options.tls_dir.empty() ? d.options.media_dir / "tls" : d.options.tls_dir;
        d.playlist = std::make_unique<PlaylistServer>(tls, d.options.playlist_user, d.options.playlist_pass);
        // Its routes are wrapped like the main server's, so they share the same log and faults,
        // and its playlist points at this server's media.
        d.playlist->start(*d.options.playlist_port,
                          [&d](RouteHandler h) { return d.wrap(Impl::Key::NotChecked, std::move(h)); },
                          d.base + "/media/live-index.m3u8");
    }

    // Captures d by reference; the thread is joined in stop or just below, before Impl is
    // destroyed.
    d.thread = std::thread([&d] {
        d.http.listen_after_bind();
        d.listenReturned = true;
    });
    // Waits until the listener is running, or has already returned without starting.
    while (!d.http.is_running() && !d.listenReturned)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.started = true;
    if (d.listenReturned) {
        d.thread.join();
        throw std::runtime_error("zorivel-service: the server did not start");
    }
}

void Server::stop() {
    Impl& d = *impl_;
    // The playlist server stops first; its stop does nothing if it never started.
    if (d.playlist) d.playlist->stop();
    {
        std::lock_guard lock(d.mutex);
        // Set under the lock so that pause sees it; every waiting pause then returns, and delayed
        // or trickling handlers finish promptly.
        d.stopping = true;
    }
    d.wake.notify_all();
    // Skipped before start and on repeated calls, since the thread is then not joinable.
    if (d.thread.joinable()) {
        d.http.stop();
        // An idle keep-alive connection would hold its worker, and so the
        // join, for the library's keep-alive time-out.
        shutdownConnections(d.port, std::nullopt);
        // Returns once every worker is free and listen_after_bind has returned.
        d.thread.join();
    }
}

// 0 until start has bound a port.
int Server::port() const { return impl_->port; }

// 0 when no playlist server was made.
int Server::playlistPort() const { return impl_->playlist ? impl_->playlist->port() : 0; }

std::string Server::baseUrl() const { return impl_->base; }

void Server::setFault(const std::string& path, Fault fault) {
    std::lock_guard lock(impl_->mutex);
    // Replaces any fault on the same path; it applies from the next request taken.
    impl_->faults[path] = std::move(fault);
}

void Server::clearFault(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.erase(path);
}

void Server::clearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
}

void Server::setBack(std::optional<bool> back) {
    std::lock_guard lock(impl_->mutex);
    impl_->back = back;
}

void Server::setHostValue(std::optional<std::string> value) {
    std::lock_guard lock(impl_->mutex);
    impl_->host = std::move(value);
}

std::vector<RecordedRequest> Server::requests() const {
    std::lock_guard lock(impl_->mutex);
    // A copy taken under the lock, oldest request first.
    return impl_->log;
}

void Server::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

VipQueries Server::vipQueries() const {
    std::lock_guard lock(impl_->mutex);
    // A copy of the store's map; the store takes its own lock as well.
    return impl_->queries.snapshot();
}

}  // namespace zv::service
