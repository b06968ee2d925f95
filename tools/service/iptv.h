#pragma once
// The IPTV front end's side of zorivel-service: the sign-in's playlist,
// served over TLS on a port of its own, and the banner's ad creative.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace zv::service {

using RouteHandler = std::function<void(const httplib::Request&, httplib::Response&)>;
// Logs the request and applies the path's faults around a handler.
using RouteWrap = std::function<httplib::Server::Handler(RouteHandler)>;

// "/ads/banner": the creative, an image and a click address on `base`.
void addAdRoutes(httplib::Server& http, const RouteWrap& wrap, const std::string& base);

// The playlist over HTTPS on 127.0.0.1 with the certificate and key in
// `tlsDir` (server.pem, server.key).
class PlaylistServer {
public:
    PlaylistServer(std::filesystem::path tlsDir, std::string user, std::string pass);
    ~PlaylistServer();
    PlaylistServer(const PlaylistServer&) = delete;
    PlaylistServer& operator=(const PlaylistServer&) = delete;

    // `port` 0: an ephemeral one. Throws std::runtime_error when the
    // certificate cannot be read or the port cannot be bound.
    void start(int port, const RouteWrap& wrap, const std::string& streamAddress);
    void stop();
    int port() const { return port_; }

private:
    std::filesystem::path tlsDir_;
    std::string user_;
    std::string pass_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace zv::service
