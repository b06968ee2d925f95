#pragma once
// HTTP over libcurl's multi interface on one network thread. TLS verification
// is always on. Every completion is delivered on the main queue.
//
// Threads: `send` and the free functions from any thread; completions run
// on the main queue (debug builds assert it).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zv::http {

using Header = std::pair<std::string, std::string>;

inline constexpr std::size_t kDefaultMaxBody = std::size_t{16} << 20;

struct Request {
    std::string url;
    std::string method = "GET";
    std::vector<Header> headers;
    std::string body;          // sent as is for POST (and for other methods when not empty)
    // Seconds to connect, and then the longest time without a byte moving
    // either way: a large answer still arriving slowly is not cut off.
    double timeout = 60.0;
    // Largest answer body taken; a longer one (announced or as it streams)
    // fails the request with Error::kTooLarge.
    std::size_t maxBodyBytes = kDefaultMaxBody;
    // Redirects followed (0: none, a 3xx comes back as the Response). An
    // https request is never redirected to plain http.
    int maxRedirects = 10;
    // PEM certificates trusted in place of the system's (tests); empty: the system's.
    std::string trustedCertificates;
};

// Spare capacity a body received with a Content-Length keeps past its end
// (as long as that length is honest and not huge), so that a reader which
// looks a little past the end can read it without a copy.
inline constexpr std::size_t kBodySpare = 64;

struct Response {
    long status = 0;
    std::vector<Header> headers;  // names as received
    std::string body;
    // Value of the Content-Type header, empty when none was sent.
    std::string contentType() const;
    // The charset parameter of Content-Type, lower-cased; empty when none.
    std::string charset() const;
};

struct Error {
    int code = 0;             // curl error code, or one of the codes below
    std::string message;
    static constexpr int kBadUrl = -1;     // the address does not parse; nothing was sent
    static constexpr int kShutdown = -2;   // the client stopped before an answer came
    static constexpr int kBadRequest = -3; // method or a header has characters that would
                                           // split the request (CR, LF, ...); nothing was sent
    static constexpr int kTooLarge = -4;   // the body is longer than Request::maxBodyBytes
};

// The body as UTF-8 text, read in the charset of Content-Type (UTF-8 when none
// is declared). No value when the body is not valid text in that charset or the
// charset is not one we know (utf-8, us-ascii, iso-8859-1, windows-1252,
// iso-8859-6, windows-1256 and their usual labels).
std::optional<std::string> decodeText(const Response& response);

using Result = std::variant<Response, Error>;
using Completion = std::function<void(Result)>;

class Client {
public:
    // The shared client (started on first use, stopped at exit).
    static Client& shared();
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Thread-safe. The completion runs once, on the main queue.
    void send(Request request, Completion completion);

    // Certificate authorities (a PEM file) trusted besides the system's own,
    // for every later request of every client. Empty: the system's only.
    // False (and nothing changed) when the file is unreadable, too large or
    // holds no certificate.
    static bool setExtraTrustedCertificates(const std::string& pemFile);

    // Requests sent by any client whose completion has not run yet (tests
    // wait for it to reach 0 rather than for a fixed time).
    static std::size_t requestsInFlight();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The scheme, lower-cased, of an absolute http or https address with a host
// that the client would send as it stands (no blanks or control characters).
// Nothing for any other text.
std::optional<std::string> httpAddressScheme(const std::string& address);

// application/x-www-form-urlencoded serialisation of the URL standard:
// bytes of UTF-8, '*-._' and alphanumerics kept, space as '+', the rest %XX.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);
inline constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

}  // namespace zv::http
