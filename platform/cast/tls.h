#pragma once
// A TLS stream over a non-blocking TCP socket, with a deadline on every wait.
// The sender's client side and the test receiver's server side both use it.
//
// Threads: a stream is used by one thread at a time (the connection's or
// the receiver's); streams share nothing.
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace zv::cast {

using Clock = std::chrono::steady_clock;

class TlsStream {
public:
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // Connects and shakes hands before `deadline`. Receivers present
    // self-signed certificates that no CA vouches for, so the peer's
    // certificate is deliberately not verified: the session carries only
    // playback commands and the addresses of media the receiver fetches.
    // `cancel`, when set, cuts the wait short.
    static std::unique_ptr<TlsStream> connect(const std::string& host, int port, Clock::time_point deadline,
                                              std::string& error, const std::atomic<bool>* cancel = nullptr);
    // The server side of an accepted socket (takes ownership of `fd`).
    static std::unique_ptr<TlsStream> accept(SSL_CTX* ctx, int fd, Clock::time_point deadline, std::string& error);

    int fd() const { return fd_; }
    // Bytes the TLS layer already holds, readable without the socket.
    bool hasPending() const;

    enum class Read { data, wouldBlock, closed, failed };
    // One read of at most `size` bytes; never blocks.
    Read read(char* buffer, std::size_t size, std::size_t& got);
    // Writes everything before `deadline`; false on failure or time-out.
    bool writeAll(const std::string& data, Clock::time_point deadline);
    // Sends close_notify (best effort) and closes the socket.
    void close();

private:
    TlsStream(SSL_CTX* ctx, SSL* ssl, int fd) : ctx_(ctx), ssl_(ssl), fd_(fd) {}
    bool handshake(bool client, Clock::time_point deadline, std::string& error, const std::atomic<bool>* cancel);
    SSL_CTX* ctx_;  // owned by client streams only
    SSL* ssl_;
    int fd_;
};

// Waits until `fd` is ready for `events` (POLLIN/POLLOUT), `deadline` or
// `cancel`.
bool waitFd(int fd, short events, Clock::time_point deadline, const std::atomic<bool>* cancel = nullptr);

// A fresh self-signed certificate and key in a server context (the test
// receiver makes one at start, as real receivers carry their own).
SSL_CTX* makeSelfSignedServerContext(const std::string& commonName, std::string& error);

}  // namespace zv::cast
