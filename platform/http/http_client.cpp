#include "platform/http/http_client.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/runloop/runloop.h"

namespace zv::http {

namespace {

std::atomic<std::size_t> inFlight{0};

void deliver(Completion completion, Result result) {
    MainQueue::main().async([c = std::move(completion), r = std::move(result)]() mutable {
        ZV_ASSERT_MAIN_THREAD();
        c(std::move(r));
    });
}

// Once per process, before the first network thread starts. Never cleaned
// up: other static objects may still hold TLS state at exit.
bool globalInit() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

bool isTokenChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!isTokenChar(c)) return false;
    return true;
}

bool isSafeValue(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto l = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (l(a[i]) != l(b[i])) return false;
    }
    return true;
}

// Parses the address with curl's own parser so that what we check is what
// gets sent. Error messages leave the address out: it may carry keys.
std::optional<Error> parseUrl(const std::string& url, UrlPtr& out, bool& secure) {
    if (url.find('\0') != std::string::npos) return Error{Error::kBadUrl, "bad address: NUL byte"};
    UrlPtr u(curl_url());
    if (!u) return Error{CURLE_OUT_OF_MEMORY, "out of memory"};
    CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0);
    if (rc != CURLUE_OK) return Error{Error::kBadUrl, std::string("bad address: ") + curl_url_strerror(rc)};
    char* scheme = nullptr;
    rc = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
    std::string s = (rc == CURLUE_OK && scheme) ? scheme : "";
    curl_free(scheme);
    if (!equalsIgnoreCase(s, "http") && !equalsIgnoreCase(s, "https"))
        return Error{Error::kBadUrl, "bad address: scheme \"" + s + "\" is not http or https"};
    secure = equalsIgnoreCase(s, "https");
    out = std::move(u);
    return std::nullopt;
}

std::optional<Error> checkRequest(const Request& r) {
    if (!isToken(r.method)) return Error{Error::kBadRequest, "bad method"};
    for (const auto& [name, value] : r.headers) {
        if (!isToken(name)) return Error{Error::kBadRequest, "bad header name"};
        if (!isSafeValue(value)) return Error{Error::kBadRequest, "bad value of header " + name};
    }
    return std::nullopt;
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

long timeoutMs(double seconds) {
    if (!(seconds > 0)) return 1;  // NaN or not positive: give up at once rather than never
    double ms = std::ceil(seconds * 1000.0);
    return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<long>(ms);
}

// Methods a server may see twice without harm: only these go out on a kept-alive
// connection, which curl silently retries on a new one when it turns out closed.
bool isIdempotent(const std::string& method) {
    return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" || method == "OPTIONS";
}

using Clock = std::chrono::steady_clock;

struct Transfer {
    Request request;
    Completion completion;
    UrlPtr url;
    bool secure = false;     // an https request: redirects stay on https
    bool tooLarge = false;   // the body passed maxBodyBytes
    bool idle = false;       // nothing moved for `timeout` seconds
    curl_off_t moved = -1;   // bytes moved either way at the last progress call
    Clock::time_point lastMoved = Clock::now();
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    Response response;
    bool bodySized = false;  // room made for the announced length
    std::shared_ptr<const std::string> extraCa;  // kept while the transfer lives
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
    }
};

// Room for the whole announced body at once, and kBodySpare past it: a large
// answer grown by doubling would copy itself and touch about twice its size
// in fresh pages. The length is only a hint: a server may lie, so it is
// bounded, and a reservation that fails is no error.
void reserveAnnounced(Transfer& t) {
    t.bodySized = true;
    constexpr curl_off_t kMostReserved = curl_off_t{256} << 20;
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) return;
    if (length > kMostReserved) length = kMostReserved;
    if (static_cast<std::uint64_t>(length) > t.request.maxBodyBytes) return;
    std::string& body = t.response.body;
    try {
        body.reserve(static_cast<std::size_t>(length) + kBodySpare);
    } catch (...) {
        return;
    }
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->bodySized) reserveAnnounced(*t);
    // A body streamed without a length is only bounded here.
    if (size * count > t->request.maxBodyBytes - t->response.body.size()) {
        t->tooLarge = true;
        return 0;
    }
    try {
        t->response.body.append(data, size * count);
    } catch (...) {
        return 0;  // aborts the transfer with a write error
    }
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = Clock::now();
    if (dlnow + ulnow != t->moved) {
        t->moved = dlnow + ulnow;
        t->lastMoved = now;
        return 0;
    }
    const double idle = std::chrono::duration<double>(now - t->lastMoved).count();
    if (!(idle < t->request.timeout)) {
        t->idle = true;
        return 1;  // aborts the transfer
    }
    return 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * count;
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    auto& headers = t->response.headers;
    try {
        if (line.substr(0, 5) == "HTTP/") {
            headers.clear();  // a new response (after a 1xx): keep only the last one's
        } else if (line.empty()) {
            // end of a header block
        } else if (line.front() == ' ' || line.front() == '\t') {
            if (!headers.empty()) {  // obsolete folding continues the previous value
                headers.back().second += ' ';
                headers.back().second += trim(line);
            }
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trim(line.substr(colon + 1))));
        }
    } catch (...) {
        return 0;
    }
    return len;
}

// Extra authorities: PEM text, shared by every transfer; replaced whole.
std::mutex extraCaMutex;
std::shared_ptr<const std::string> extraCaPem;
constexpr std::size_t kMaxCaFile = 1 << 20;

std::shared_ptr<const std::string> extraCa() {
    std::lock_guard lock(extraCaMutex);
    return extraCaPem;
}

// Adds the PEM's certificates to the store curl has already filled with the
// system's authorities, so they add to it instead of replacing it.
int addCertificates(X509_STORE* store, const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return 0;
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (!store || X509_STORE_add_cert(store, cert) == 1) ++added;
        X509_free(cert);
    }
    BIO_free(bio);
    ERR_clear_error();
    return added;
}

CURLcode addExtraAuthorities(CURL*, void* sslContext, void* userData) {
    const auto* pem = static_cast<const std::string*>(userData);
    addCertificates(SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext)), *pem);
    return CURLE_OK;
}

CURLcode configure(Transfer& t) {
    CURL* e = t.easy;
    CURLcode rc;
#define ZV_SET(option, value) \
    if ((rc = curl_easy_setopt(e, option, value)) != CURLE_OK) return rc
    ZV_SET(CURLOPT_CURLU, t.url.get());
    ZV_SET(CURLOPT_PRIVATE, &t);
    ZV_SET(CURLOPT_ERRORBUFFER, t.errorBuffer);
    ZV_SET(CURLOPT_NOSIGNAL, 1L);
    ZV_SET(CURLOPT_PROTOCOLS_STR, "http,https");
    if (t.request.maxRedirects > 0) {
        ZV_SET(CURLOPT_FOLLOWLOCATION, 1L);
        ZV_SET(CURLOPT_MAXREDIRS, static_cast<long>(t.request.maxRedirects));
        ZV_SET(CURLOPT_REDIR_PROTOCOLS_STR, t.secure ? "https" : "http,https");
    } else {
        ZV_SET(CURLOPT_FOLLOWLOCATION, 0L);
    }
    ZV_SET(CURLOPT_SSL_VERIFYPEER, 1L);
    ZV_SET(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t.request.trustedCertificates.empty()) {
        curl_blob blob{t.request.trustedCertificates.data(), t.request.trustedCertificates.size(),
                       CURL_BLOB_COPY};
        ZV_SET(CURLOPT_CAINFO_BLOB, &blob);
    }
    // Connecting has its own limit; after that only silence ends a transfer.
    ZV_SET(CURLOPT_CONNECTTIMEOUT_MS, timeoutMs(t.request.timeout));
    ZV_SET(CURLOPT_NOPROGRESS, 0L);
    ZV_SET(CURLOPT_XFERINFOFUNCTION, onProgress);
    ZV_SET(CURLOPT_XFERINFODATA, &t);
    if (t.request.maxBodyBytes <= static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max()))
        ZV_SET(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.request.maxBodyBytes));
    if (!isIdempotent(t.request.method)) ZV_SET(CURLOPT_FRESH_CONNECT, 1L);
    if ((t.extraCa = extraCa())) {
        ZV_SET(CURLOPT_SSL_CTX_FUNCTION, addExtraAuthorities);
        ZV_SET(CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(t.extraCa.get()));
    }
    ZV_SET(CURLOPT_WRITEFUNCTION, onBody);
    ZV_SET(CURLOPT_WRITEDATA, &t);
    ZV_SET(CURLOPT_HEADERFUNCTION, onHeader);
    ZV_SET(CURLOPT_HEADERDATA, &t);

    const std::string& method = t.request.method;
    const std::string& body = t.request.body;
    if (method == "HEAD") {
        ZV_SET(CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && body.empty()) {
        ZV_SET(CURLOPT_HTTPGET, 1L);
    } else {
        if (method == "POST" || !body.empty()) {
            ZV_SET(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            ZV_SET(CURLOPT_POSTFIELDS, body.data());
        }
        if (method != "POST") ZV_SET(CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    bool hasExpect = false;
    for (const auto& [name, value] : t.request.headers) {
        hasExpect = hasExpect || equalsIgnoreCase(name, "Expect");
        // "Name:" would make curl drop the header; "Name;" sends it empty.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(t.headerList, line.c_str());
        if (!next) return CURLE_OUT_OF_MEMORY;
        t.headerList = next;
    }
    // Without this curl waits up to a second for "100 Continue" before large bodies.
    if (!hasExpect) {
        curl_slist* next = curl_slist_append(t.headerList, "Expect:");
        if (!next) return CURLE_OUT_OF_MEMORY;
        t.headerList = next;
    }
    ZV_SET(CURLOPT_HTTPHEADER, t.headerList);
#undef ZV_SET
    return CURLE_OK;
}

}  // namespace

struct Client::Impl {
    CURLM* multi = nullptr;
    std::thread thread;

    std::mutex mutex;                                   // guards the two below
    std::vector<std::unique_ptr<Transfer>> incoming;
    bool stopping = false;

    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;  // network thread only

    void run();
    void start(std::unique_ptr<Transfer> t);
    void finish(CURL* easy, CURLcode code);
};

void Client::Impl::start(std::unique_ptr<Transfer> t) {
    t->lastMoved = Clock::now();
    t->easy = curl_easy_init();
    if (!t->easy) {
        deliver(std::move(t->completion), Error{CURLE_FAILED_INIT, "cannot create a transfer"});
        return;
    }
    if (CURLcode rc = configure(*t); rc != CURLE_OK) {
        deliver(std::move(t->completion), Error{rc, curl_easy_strerror(rc)});
        return;
    }
    if (CURLMcode mc = curl_multi_add_handle(multi, t->easy); mc != CURLM_OK) {
        deliver(std::move(t->completion), Error{CURLE_FAILED_INIT, curl_multi_strerror(mc)});
        return;
    }
    CURL* easy = t->easy;
    active.emplace(easy, std::move(t));
}

void Client::Impl::finish(CURL* easy, CURLcode code) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, easy);
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        t->response.status = status;
        deliver(std::move(t->completion), std::move(t->response));
    } else if (t->tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        deliver(std::move(t->completion),
                Error{Error::kTooLarge, "the answer is longer than " + std::to_string(t->request.maxBodyBytes) + " bytes"});
    } else if (t->idle) {
        deliver(std::move(t->completion),
                Error{CURLE_OPERATION_TIMEDOUT, "nothing moved for " + seconds(t->request.timeout) + " s"});
    } else {
        std::string message = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(code);
        deliver(std::move(t->completion), Error{static_cast<int>(code), std::move(message)});
    }
}

void Client::Impl::run() {
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> batch;
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
            batch.swap(incoming);
        }
        for (auto& t : batch) start(std::move(t));
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
        }
        // Returns on socket activity, curl's own timers or curl_multi_wakeup.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }

    const Error stopped{Error::kShutdown, "the HTTP client stopped before an answer came"};
    for (auto& [easy, t] : active) {
        curl_multi_remove_handle(multi, easy);
        deliver(std::move(t->completion), stopped);
    }
    active.clear();
    std::vector<std::unique_ptr<Transfer>> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(incoming);
    }
    for (auto& t : batch) deliver(std::move(t->completion), stopped);
}

bool Client::setExtraTrustedCertificates(const std::string& pemFile) {
    if (pemFile.empty()) {
        std::lock_guard lock(extraCaMutex);
        extraCaPem.reset();
        return true;
    }
    std::ifstream in(pemFile, std::ios::binary);
    if (!in) return false;
    std::string pem;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        pem.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (pem.size() > kMaxCaFile) return false;
    }
    if (addCertificates(nullptr, pem) == 0) return false;
    std::lock_guard lock(extraCaMutex);
    extraCaPem = std::make_shared<const std::string>(std::move(pem));
    return true;
}

Client& Client::shared() {
    // A function-local static: destroyed at exit, after main returns. The main
    // queue is never destroyed, so the shutdown completions have somewhere to go.
    static Client client;
    return client;
}

Client::Client() : impl_(std::make_unique<Impl>()) {
    // Create the main queue here, so the network thread is never the first to
    // ask for it (the first caller becomes the main thread).
    MainQueue::main();
    if (!globalInit()) return;
    impl_->multi = curl_multi_init();
    if (!impl_->multi) return;
    Impl* impl = impl_.get();
    impl_->thread = std::thread([impl] { impl->run(); });
}

Client::~Client() {
    if (impl_->thread.joinable()) {
        {
            std::lock_guard lock(impl_->mutex);
            impl_->stopping = true;
            curl_multi_wakeup(impl_->multi);
        }
        impl_->thread.join();
    }
    if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

std::optional<std::string> httpAddressScheme(const std::string& address) {
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    UrlPtr url;
    bool secure = false;
    if (parseUrl(address, url, secure)) return std::nullopt;
    char* host = nullptr;
    const bool hasHost = curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && host[0];
    curl_free(host);
    if (!hasHost) return std::nullopt;
    return std::string(secure ? "https" : "http");
}

std::size_t Client::requestsInFlight() { return inFlight.load(); }

void Client::send(Request request, Completion completion) {
    if (!completion) completion = [](Result) {};
    // Counted until the completion has run, or has been dropped unrun.
    inFlight.fetch_add(1);
    std::shared_ptr<void> counted(nullptr, [](void*) { inFlight.fetch_sub(1); });
    completion = [c = std::move(completion), counted = std::move(counted)](Result r) { c(std::move(r)); };
    auto t = std::make_unique<Transfer>();
    if (auto error = checkRequest(request)) {
        deliver(std::move(completion), std::move(*error));
        return;
    }
    if (auto error = parseUrl(request.url, t->url, t->secure)) {
        deliver(std::move(completion), std::move(*error));
        return;
    }
    t->request = std::move(request);
    t->completion = std::move(completion);
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->multi && !impl_->stopping) {
            impl_->incoming.push_back(std::move(t));
            curl_multi_wakeup(impl_->multi);
            return;
        }
    }
    Error error = impl_->multi ? Error{Error::kShutdown, "the HTTP client has stopped"}
                               : Error{CURLE_FAILED_INIT, "the HTTP client could not start"};
    deliver(std::move(t->completion), std::move(error));
}

}  // namespace zv::http
