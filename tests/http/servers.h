#pragma once
// Servers on 127.0.0.1 for the HTTP client tests: an HTTP server (cpp-httplib),
// the same behind TLS with a self-signed certificate, and a raw TCP listener
// that either stays silent or answers with fixed bytes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

struct SeenRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
};

// An httplib server on an ephemeral port, in its own thread.
//   POST|PUT|DELETE /echo  records the request, answers 200 "ok" with X-Reply
//   GET  /status/<n>    answers status n
//   GET  /gate          holds every caller until `gateSize` have arrived
//   GET  /moved         302 to /landing
//   GET  /loop          302 to itself
//   GET  /to?url=U      302 to U
//   GET  /trickle       "0123456789" in chunks of two, 150 ms apart
//   GET  /latin1        ISO-8859-1 text
//   anything else       recorded, 200 "path"
class HttpServer {
public:
    explicit HttpServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : server_(std::move(server)) {
        auto& s = *server_;
        // One request per connection: a kept-alive connection would hold the
        // server's stop() for its whole keep-alive time-out.
        s.set_keep_alive_max_count(1);
        s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex_);
            seen_.push_back({req.method, req.path, req.headers, {}});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                echoed_ = {req.method, req.path, req.headers, req.body};
            }
            res.set_header("X-Reply", "yes");
            res.set_content("ok", "text/plain");
        };
        s.Post("/echo", echo);
        s.Put("/echo", echo);
        s.Delete("/echo", echo);
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("status " + std::string(req.matches[1]), "text/plain; charset=utf-8");
        });
        s.Get("/gate", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            ++gateArrived_;
            gateCv_.notify_all();
            // Bounded so a client that sends one at a time fails instead of hanging.
            bool all = gateCv_.wait_for(lock, std::chrono::seconds(10),
                                        [this] { return gateArrived_ >= gateSize; });
            res.status = all ? 200 : 503;
            res.set_content(all ? "released" : "alone", "text/plain");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/landing");
        });
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        s.Get("/to", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.get_param_value("url"));
        });
        s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 10) {
                    sink.done();
                    return true;
                }
                if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(150));
                return sink.write(&"0123456789"[offset], 2);
            });
        });
        s.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("caf\xE9 \xA9", "text/plain; charset=ISO-8859-1");
        });
        s.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.path, "text/plain");
        });
        port_ = s.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() is a no-op until the accept loop runs.
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HttpServer() {
        server_->stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<SeenRequest> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    SeenRequest echoed() const {
        std::lock_guard lock(mutex_);
        return echoed_;
    }

    int gateSize = 1;

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable gateCv_;
    int gateArrived_ = 0;
    std::vector<SeenRequest> seen_;
    SeenRequest echoed_;
};

// A certificate for IP 127.0.0.1 signed by itself, so that only the missing
// trust can make a client refuse it. `pem` receives the certificate, for a
// client that is to trust it.
inline std::unique_ptr<httplib::SSLServer> makeSelfSignedServer(std::string* pem = nullptr) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(cert, key, EVP_sha256());
    if (pem) {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert);
        char* data = nullptr;
        long size = BIO_get_mem_data(bio, &data);
        pem->assign(data, static_cast<std::size_t>(size));
        BIO_free(bio);
    }
    auto server = std::make_unique<httplib::SSLServer>(cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!server->is_valid()) throw std::runtime_error("cannot set up the TLS test server");
    return server;
}

// A bare TCP listener. Silent: accepts and never answers. With a reply: reads
// the request head (no body), keeps it, writes `reply` and closes. Counts
// connections.
class RawServer {
public:
    explicit RawServer(std::string reply = {}) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(addr.sin_port);
        if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        thread_ = std::thread([this] { loop(); });
    }
    ~RawServer() {
        char c = 0;
        (void)!::write(stopPipe_[1], &c, 1);
        thread_.join();
        for (int fd : held_) ::close(fd);
        ::close(fd_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
    }
    int port() const { return port_; }
    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int accepted() const { return accepted_.load(); }
    std::string lastHead() const {
        std::lock_guard lock(mutex_);
        return lastHead_;
    }

private:
    void loop() {
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ++accepted_;
            if (reply_.empty()) {
                held_.push_back(c);
                continue;
            }
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                lastHead_ = head;
            }
            (void)!::write(c, reply_.data(), reply_.size());
            ::close(c);
        }
    }

    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
    std::vector<int> held_;  // loop thread only, then the destructor
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    std::string lastHead_;
};

// A port on 127.0.0.1 with nothing listening (bound once, then released).
inline int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace zvtest
