/*
 * Opens TLS sessions with OpenSSL over non-blocking sockets, as a client to a host and port or as
 * a server on an accepted socket, and moves bytes through them under deadlines. Each blocking
 * step, the TCP connect, every handshake round and each partial write, turns an in-progress or
 * want-read/want-write result into a waitFd call, which polls in short slices so a cancel flag is
 * noticed. A TlsStream owns its SSL and socket, and on the client side its SSL_CTX; close releases
 * them once and the destructor calls it. makeSelfSignedServerContext builds the kind of context
 * that accept expects.
 */
#include "platform/cast/tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zv::cast {

namespace {

// Milliseconds left for poll: 0 once the deadline has passed, capped at 60000; the callers loop,
// so a longer wait is covered by several polls.
int msUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return 0;
    return left > 60000 ? 60000 : static_cast<int>(left);
}

// Takes the oldest queued OpenSSL error and clears the queue; with no OpenSSL error it reports
// errno instead.
std::string sslError() {
    unsigned long e = ERR_get_error();
    if (!e) return std::strerror(errno);
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return buf;
}

bool setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

// True once `fd` is ready. False on cancel, on the deadline, or on a poll error other than EINTR,
// which just retries.
bool waitFd(int fd, short events, Clock::time_point deadline, const std::atomic<bool>* cancel) {
    for (;;) {
        if (cancel && cancel->load()) return false;
        pollfd p{fd, events, 0};
        int wait = msUntil(deadline);
        // With a cancel flag each poll lasts at most 50 ms, so a cancel is seen within about that
        // long.
        if (cancel && wait > 50) wait = 50;
        int r = ::poll(&p, 1, wait);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        // A poll that returned 0 before the deadline, for example after the 60 s cap, just loops
        // again.
        if (Clock::now() >= deadline) return false;
    }
}

TlsStream::~TlsStream() { close(); }

std::unique_ptr<TlsStream> TlsStream::connect(const std::string& host, int port, Clock::time_point deadline,
                                              std::string& error, const std::atomic<bool>* cancel) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0 || !found) {
        error = std::string("cannot resolve ") + host + ": " + gai_strerror(rc);
        return nullptr;
    }
    int fd = -1;
    // Tries each resolved address in turn until one connects; `error` keeps the message of the
    // last failure.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (!setNonBlocking(fd)) {
            ::close(fd);
            fd = -1;
            continue;
        }
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect returns EINPROGRESS; success is known only once the socket is
        // writable and SO_ERROR is 0.
        if (r != 0 && errno == EINPROGRESS) {
            // Stays ETIMEDOUT when waitFd gives up, so a deadline or a cancel is reported as a
            // time-out.
            int soError = ETIMEDOUT;
            socklen_t len = sizeof soError;
            if (waitFd(fd, POLLOUT, deadline, cancel)) getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
            r = soError == 0 ? 0 : -1;
            errno = soError;
        }
        if (r != 0) {
            error = "cannot connect to " + host + ":" + service + ": " + std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return nullptr;
    int one = 1;
    // Disables Nagle so small frames go out at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        error = sslError();
        ::close(fd);
        return nullptr;
    }
    // Receivers' certificates are self-signed; see the header.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // Versions below TLS 1.2 are refused.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL* ssl = SSL_new(ctx);
    if (!ssl) {
        error = sslError();
        SSL_CTX_free(ctx);
        ::close(fd);
        return nullptr;
    }
    SSL_set_fd(ssl, fd);
    // The stream owns ctx, ssl and fd from here, so a failed handshake frees all three when the
    // pointer goes out of scope.
    std::unique_ptr<TlsStream> stream(new TlsStream(ctx, ssl, fd));
    if (!stream->handshake(true, deadline, error, cancel)) return nullptr;
    return stream;
}

// Takes ownership of `fd` on every path, closing it on failure; `ctx` stays owned by the caller.
std::unique_ptr<TlsStream> TlsStream::accept(SSL_CTX* ctx, int fd, Clock::time_point deadline, std::string& error) {
    if (!setNonBlocking(fd)) {
        ::close(fd);
        error = "cannot make the socket non-blocking";
        return nullptr;
    }
    SSL* ssl = SSL_new(ctx);
    if (!ssl) {
        ::close(fd);
        error = sslError();
        return nullptr;
    }
    SSL_set_fd(ssl, fd);
    // A null ctx_ keeps close from freeing the caller's shared server context.
    std::unique_ptr<TlsStream> stream(new TlsStream(nullptr, ssl, fd));
    if (!stream->handshake(false, deadline, error, nullptr)) return nullptr;
    return stream;
}

bool TlsStream::handshake(bool client, Clock::time_point deadline, std::string& error,
                          const std::atomic<bool>* cancel) {
    for (;;) {
        ERR_clear_error();
        // Each retry runs with an empty error queue so that sslError reports this attempt's
        // failure.
        int r = client ? SSL_connect(ssl_) : SSL_accept(ssl_);
        if (r == 1) return true;
        int e = SSL_get_error(ssl_, r);
        // Only want-read and want-write are retried, after waiting for the socket; any other
        // result ends the handshake.
        short want = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (!want) {
            error = "TLS handshake failed: " + sslError();
            return false;
        }
        if (!waitFd(fd_, want, deadline, cancel)) {
            error = "TLS handshake timed out";
            return false;
        }
    }
}

// Bytes already decrypted do not show up in poll, so a caller must drain them before waiting on
// the socket.
bool TlsStream::hasPending() const { return ssl_ && SSL_pending(ssl_) > 0; }

TlsStream::Read TlsStream::read(char* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    if (!ssl_) return Read::closed;
    ERR_clear_error();
    size_t n = 0;
    // Returns immediately on the non-blocking socket; a want-read or want-write result becomes
    // wouldBlock.
    int r = SSL_read_ex(ssl_, buffer, size, &n);
    if (r == 1) {
        got = n;
        return Read::data;
    }
    switch (SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: return Read::wouldBlock;
    case SSL_ERROR_ZERO_RETURN: return Read::closed;
    // A syscall error with errno 0, a reset or a broken pipe is treated as the peer going away,
    // not as a failure.
    case SSL_ERROR_SYSCALL: return errno == 0 || errno == ECONNRESET || errno == EPIPE ? Read::closed : Read::failed;
    default: return Read::failed;
    }
}

bool TlsStream::writeAll(const std::string& data, Clock::time_point deadline) {
    std::size_t done = 0;
    while (ssl_ && done < data.size()) {
        ERR_clear_error();
        size_t n = 0;
        int r = SSL_write_ex(ssl_, data.data() + done, data.size() - done, &n);
        if (r == 1) {
            done += n;
            continue;
        }
        int e = SSL_get_error(ssl_, r);
        short want = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        // Partial writes advance `done`; a wait for read or write readiness shares the one
        // deadline for the whole buffer.
        if (!want || !waitFd(fd_, want, deadline)) return false;
    }
    // False if the stream was closed before or during the write.
    return ssl_ != nullptr;
}

// Safe to call twice: each resource is nulled or set to -1 after release, and the destructor calls
// it again.
void TlsStream::close() {
    if (ssl_) {
        // Sends close_notify without waiting for the peer's reply.
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (ctx_) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Makes a P-256 key and a self-signed certificate whose subject and issuer both carry
// `commonName`, then loads both into a new server context. Returns null with `error` set if any
// step fails; the caller owns the context.
SSL_CTX* makeSelfSignedServerContext(const std::string& commonName, std::string& error) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    SSL_CTX* ctx = nullptr;
    if (key && cert) {
        X509_set_version(cert, 2);
        // The serial is the current Unix time in seconds.
        ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(::time(nullptr)));
        // Valid from an hour ago, to allow for clock skew, until two days ahead.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 2L * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        if (X509_sign(cert, key, EVP_sha256()) > 0) {
            ctx = SSL_CTX_new(TLS_server_method());
            if (ctx && (SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)) {
                SSL_CTX_free(ctx);
                ctx = nullptr;
            }
        }
    }
    // The context holds its own references, so the local certificate and key are freed on success
    // and on failure alike.
    if (!ctx) error = "cannot make a certificate: " + sslError();
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

}  // namespace zv::cast
