#include "tools/service/iptv.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace zv::service {

namespace fs = std::filesystem;

void addAdRoutes(httplib::Server& http, const RouteWrap& wrap, const std::string& base) {
    http.Get("/ads/banner", wrap([base](const httplib::Request&, httplib::Response& res) {
                 nlohmann::ordered_json creative = {{"image", base + "/media/ad-banner.png"},
                                                    {"click", base + "/media/ad-landing.html"}};
                 res.set_content(creative.dump(), "application/json; charset=utf-8");
             }));
}

PlaylistServer::PlaylistServer(fs::path tlsDir, std::string user, std::string pass)
    : tlsDir_(std::move(tlsDir)), user_(std::move(user)), pass_(std::move(pass)) {}

// stop joins the listener thread before the std::thread member is destroyed, since destroying a
// joinable std::thread calls std::terminate.
PlaylistServer::~PlaylistServer() { stop(); }

void PlaylistServer::start(int port, const RouteWrap& wrap, const std::string& streamAddress) {
    const fs::path cert = tlsDir_ / "server.pem";
    const fs::path key = tlsDir_ / "server.key";
    // Checked before the server is built, so a missing file gets a message naming the directory,
    // not just an invalid server.
    if (!fs::exists(cert) || !fs::exists(key))
        throw std::runtime_error("zorivel-service: no certificate in " + tlsDir_.string() +
                                 " (scripts/make-media.sh makes it)");
    server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    // One request per connection: nothing idles on a keep-alive when the
    // service stops.
    if (server_->is_valid()) server_->set_keep_alive_max_count(1);
    // is_valid is false when the library could not set up its TLS context from these files.
    if (!server_->is_valid()) throw std::runtime_error("zorivel-service: unusable certificate in " + tlsDir_.string());

    // Like the operator's panel: a playlist for the right account, a refusal
    // otherwise. The sign-in reads neither.
    server_->Get("/get.php", wrap([this, streamAddress](const httplib::Request& req, httplib::Response& res) {
                     // Both parameters must equal the stored account exactly; any mismatch gets
                     // 403 and no playlist.
                     if (req.get_param_value("username") != user_ || req.get_param_value("password") != pass_) {
                         res.status = 403;
                         res.set_content("unknown account\n", "text/plain; charset=utf-8");
                         return;
                     }
                     // Both channels point at the same streamAddress and differ only in name and
                     // group; the -1 duration marks an entry with no fixed length.
                     res.set_content("#EXTM3U\n#EXTINF:-1 group-title=\"Drama\",ON Drama\n" + streamAddress +
                                         "\n#EXTINF:-1 group-title=\"Sports\",ON Sport\n" + streamAddress + "\n",
                                     "audio/x-mpegurl");
                 }));
    // The library tries routes in the order they are registered, so this catch-all only takes what
    // /get.php does not match.
    server_->Get(".*", wrap([](const httplib::Request&, httplib::Response& res) {
                     res.status = 404;
                     res.set_content("not found\n", "text/plain; charset=utf-8");
                 }));

    // Port 0 lets the library pick a free port and return it, or a negative number on failure; a
    // fixed port is kept as given once bound.
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ < 0) throw std::runtime_error("zorivel-service: cannot listen on 127.0.0.1 for the playlist");
    } else {
        if (!server_->bind_to_port("127.0.0.1", port))
            throw std::runtime_error("zorivel-service: cannot listen on 127.0.0.1:" + std::to_string(port));
        port_ = port;
    }
    // Shared with the thread, so the loop below can tell a listener that returned at once (did not
    // start) from one not yet running.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, returned] {
        server_->listen_after_bind();
        *returned = true;
    });
    while (!server_->is_running() && !*returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Joined here so that the later stop from the destructor finds nothing to join, and the
    // failure is reported at once.
    if (*returned) {
        thread_.join();
        throw std::runtime_error("zorivel-service: the playlist server did not start");
    }
}

void PlaylistServer::stop() {
    // Nothing runs before start or after a stop, so the destructor may call this in any state.
    if (!thread_.joinable()) return;
    // Stopping the server makes listen_after_bind return, which ends the thread joined next.
    server_->stop();
    thread_.join();
}

}  // namespace zv::service
