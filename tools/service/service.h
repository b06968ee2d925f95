#pragma once
// zorivel-service: a local stand-in for the operator's web API and realtime
// database, served on 127.0.0.1 from the fixture files. Tests run it in-process;
// the demo runs it as the zorivel-service executable.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/service/query_store.h"

namespace zv::service {

// The source tree's fixtures/ and media/ folders of this tool.
std::filesystem::path defaultFixturesDir();
std::filesystem::path defaultMediaDir();

// What the service does to the requests of one path besides (or instead of)
// answering them normally.
struct Fault {
    int delay_ms = 0;                 // wait this long first
    int status = 0;                   // 0: keep the normal status
    std::optional<std::string> body;  // replaces the normal body
    std::string content_type;         // of `body`; empty: keep the normal one
    bool drop = false;                // close the connection without an answer
    int times = 0;                    // number of requests it applies to; 0: all
    std::string redirect;             // answer `status` (302 when 0) with this Location instead
    int trickle_ms = 0;               // send the body in 8 pieces this long apart, without a length
};

// Faults set for this path apply to every path that has none of its own.
inline constexpr const char* kAllPaths = "*";

struct RecordedRequest {
    std::string method;
    std::string path;    // decoded, without the query
    std::string target;  // as sent, query included
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of the header (name compared without case), if sent.
    std::optional<std::string> header(std::string_view name) const;
};

struct Options {
    int port = 0;  // 0: an ephemeral port
    // Value every web-API request must carry in "api-key"; must not be empty.
    std::string api_key;
    std::filesystem::path fixtures_dir = defaultFixturesDir();
    std::filesystem::path media_dir = defaultMediaDir();  // images in media_dir/images
    std::optional<std::string> host_value;  // the database's "host"; none reads as null
    std::optional<bool> back;               // replaces the catalogue's back_ctrl.back
    // Where the database's "VIPqueries" node is kept; empty: in memory only.
    std::filesystem::path database_file;
    // The operator's key ("auth" of the REST form): reads and overwrites
    // "VIPqueries". Empty: nobody may.
    std::string operator_key;
    // The sign-in's playlist over TLS on this port (0: an ephemeral one);
    // none: not served. Its certificate and key: tls_dir (default
    // media_dir/tls), server.pem and server.key. It accepts this account.
    std::optional<int> playlist_port;
    std::filesystem::path tls_dir;
    std::string playlist_user;
    std::string playlist_pass;
};

// Every member is thread-safe.
class Server {
public:
    explicit Server(Options options);
    ~Server();  // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Loads the fixtures and starts serving. Throws std::runtime_error when a
    // fixture is missing or malformed or the port cannot be bound.
    void start();
    // Stops serving: open connections are closed and a pending delay is cut short.
    void stop();

    int port() const;
    std::string baseUrl() const;  // http://127.0.0.1:<port>, what "{base}" becomes
    int playlistPort() const;     // 0 when the playlist is not served

    void setFault(const std::string& path, Fault fault);
    void clearFault(const std::string& path);
    void clearFaults();
    void setBack(std::optional<bool> back);
    void setHostValue(std::optional<std::string> value);

    // Requests received, oldest first (the control endpoint's own are left out).
    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    VipQueries vipQueries() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv::service
