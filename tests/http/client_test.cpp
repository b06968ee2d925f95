/*
 * Drives zv::http::Client against the local servers in tests/http/servers.h. Each test builds
 * Requests with get() and sends them through start(), which records every call of the completion
 * in a shared Outcome. waitFor() then runs the main queue until every outcome has a result, and
 * checks that each completion ran exactly once, on the main thread, and not from inside send().
 * The fixture resets the platform around a fresh Client for each test. Cases cover exact bodies
 * and headers, redirects, time-outs, size caps, transport and validation errors, TLS verification,
 * concurrency and shutdown.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "platform/http/http_client.h"
#include "platform/runloop/runloop.h"
#include "tests/http/servers.h"
#include "tests/support/platform_reset.h"

namespace {

using zv::MainQueue;
using zv::http::Client;
using zv::http::Error;
using zv::http::Request;
using zv::http::Response;
using zv::http::Result;
using zvtest::HttpServer;
using zvtest::RawServer;

// Filled only by the completion. calls counts invocations so that a duplicate shows, and the two
// flags accumulate over every call, so a single bad call is enough to fail the checks in waitFor.
struct Outcome {
    int calls = 0;
    bool onMainThread = true;
    bool ranInsideSend = false;
    std::optional<Result> result;

    // Both return null while no result has arrived, and null when the variant holds the other
    // alternative, so at most one of the two is non-null.
    const Response* response() const { return result ? std::get_if<Response>(&*result) : nullptr; }
    const Error* error() const { return result ? std::get_if<Error>(&*result) : nullptr; }
};
using OutcomePtr = std::shared_ptr<Outcome>;

// Sends and records how the completion was called. Captures only a shared
// pointer: a completion may outlive a failed test.
OutcomePtr start(Client& client, Request request) {
    auto outcome = std::make_shared<Outcome>();
    // Stays true for the whole synchronous span of send(); a completion invoked directly from
    // inside send() sees true and marks ranInsideSend.
    auto inSend = std::make_shared<bool>(true);
    client.send(std::move(request), [outcome, inSend](Result result) {
        ++outcome->calls;
        // The AND keeps the first false, so one call off the main thread is never hidden by a
        // later call on it.
        outcome->onMainThread = outcome->onMainThread && MainQueue::main().isMainThread();
        outcome->ranInsideSend = outcome->ranInsideSend || *inSend;
        // Each call overwrites the result, so duplicates show up only through calls, not through
        // the result.
        outcome->result = std::move(result);
    });
    *inSend = false;
    return outcome;
}

// Runs the main queue until every outcome has its answer, then drains what is
// left so that a second call would show.
void waitFor(const std::vector<OutcomePtr>& outcomes) {
    // The predicate is true only when every outcome has a result; 30.0 is the limit handed to
    // runUntil, after which done is false.
    bool done = MainQueue::main().runUntil([&] {
        for (const auto& o : outcomes)
            if (!o->result) return false;
        return true;
    }, 30.0);
    ASSERT_TRUE(done) << "no answer";
    // Drains whatever is still queued, so a second completion posted after the first would already
    // have raised calls before the checks below.
    MainQueue::main().runUntilIdle();
    for (const auto& o : outcomes) {
        EXPECT_EQ(o->calls, 1);
        EXPECT_TRUE(o->onMainThread);
        EXPECT_FALSE(o->ranInsideSend);
    }
}

// Sets only the address and time-out; the method stays at the Request default, which
// PathIsSentAsWritten shows to be GET.
Request get(const std::string& url, double timeout = 20.0) {
    Request r;
    r.url = url;
    r.timeout = timeout;
    return r;
}

// Returns the first header whose name matches exactly, case included; "<absent>" tells a missing
// header apart from one with an empty value.
std::string headerValue(const std::vector<zv::http::Header>& headers, const std::string& name) {
    for (const auto& [n, v] : headers)
        if (n == name) return v;
    return "<absent>";
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        zv::test_support::resetPlatform();  // on the virtual clock: completions must not depend on timers
        client = std::make_unique<Client>();
    }
    void TearDown() override {
        // The client goes first, so its shutdown (which StoppingCompletesWhatIsInFlight shows
        // completing requests with kShutdown) runs before the platform is reset.
        client.reset();
        zv::test_support::resetPlatform();
    }
    // Held by pointer so a test can destroy it midway.
    std::unique_ptr<Client> client;
};

TEST_F(HttpClientTest, BodiesAndHeadersArriveExactly) {
    HttpServer server;
    // Binary: every byte value, a NUL, CR LF, and more than 1 MiB (where curl
    // would otherwise wait for "100 Continue").
    std::string binary("\0\xff\r\n", 4);
    // (1 << 20) + 7 iterations after the 4 leading bytes give 1048587 bytes, just past 1 MiB;
    // since 31 is odd, i * 31 + 7 runs through all 256 byte values in every 256 steps.
    for (int i = 0; i < (1 << 20) + 7; ++i) binary += static_cast<char>(i * 31 + 7);
    struct Case {
        const char* method;
        const char* contentType;
        std::string body;
    } cases[] = {
        {"POST", zv::http::kFormContentType, zv::http::formEncode({{"q", "مسلسل رمضان"}, {"page", "1"}})},
        {"POST", "application/octet-stream", binary},
        {"PUT", "application/json", "\"مسلسل\""},
        {"DELETE", "text/plain", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.contentType);
        Request r = get(server.url("/echo"));
        r.method = c.method;
        r.body = c.body;
        r.headers = {{"Content-Type", c.contentType}, {"api-key", "K3y with spaces;=,"}};
        // r is copied into start, so the same case data could be reused.
        auto o = start(*client, r);
        waitFor({o});
        ASSERT_TRUE(o->response()) << o->error()->message;
        ASSERT_EQ(o->response()->status, 200) << o->response()->body;

        const auto seen = server.echoed();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.body.size(), c.body.size());
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing both megabyte
        // strings; the size check above reports the mismatch.
        EXPECT_TRUE(seen.body == c.body);
        // A count of exactly 1 proves the header was sent once, not duplicated or dropped.
        ASSERT_EQ(seen.headers.count("Content-Type"), 1u);
        EXPECT_EQ(seen.headers.find("Content-Type")->second, c.contentType);
        ASSERT_EQ(seen.headers.count("api-key"), 1u);
        EXPECT_EQ(seen.headers.find("api-key")->second, "K3y with spaces;=,");
        EXPECT_EQ(seen.headers.count("Expect"), 0u);

        const Response& res = *o->response();
        EXPECT_EQ(res.body, "ok");
        EXPECT_EQ(headerValue(res.headers, "X-Reply"), "yes");
        EXPECT_EQ(res.contentType(), "text/plain");
    }
}

// The HTTP server drops empty header values, so this one reads the raw head.
TEST_F(HttpClientTest, EmptyHeaderValueIsSent) {
    // A RawServer with a reply keeps the request head it read, which lastHead returns.
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    Request r = get(server.url("/x"));
    r.headers = {{"X-Empty", ""}, {"X-Full", "v"}};
    auto o = start(*client, r);
    waitFor({o});
    ASSERT_TRUE(o->response()) << o->error()->message;
    const std::string head = server.lastHead();
    // rfind at position 0 is a starts-with test on the request line.
    EXPECT_EQ(head.rfind("GET /x HTTP/1.1\r\n", 0), 0u) << head;
    // An empty value must appear as "X-Empty:" with no trailing space, framed by CR LF on both
    // sides so that it is a whole header line.
    EXPECT_NE(head.find("\r\nX-Empty:\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nX-Full: v\r\n"), std::string::npos) << head;
}

TEST_F(HttpClientTest, HeadWaitsForNoBody) {
    HttpServer server;
    Request r = get(server.url("/status/200"));
    r.method = "HEAD";
    auto o = start(*client, r);
    waitFor({o});
    ASSERT_TRUE(o->response()) << o->error()->message;
    EXPECT_EQ(o->response()->status, 200);
    EXPECT_EQ(o->response()->body, "");
    // /status/200 answers "status 200", 10 bytes, so the client must honour HEAD and not wait for
    // the 10 bytes this length announces.
    EXPECT_EQ(headerValue(o->response()->headers, "Content-Length"), "10");
}

TEST_F(HttpClientTest, AnyStatusIsAResponse) {
    HttpServer server;
    // Error statuses still come back as a Response carrying the server's body.
    for (long status : {500L, 404L}) {
        SCOPED_TRACE(status);
        auto o = start(*client, get(server.url("/status/" + std::to_string(status))));
        waitFor({o});
        ASSERT_TRUE(o->response()) << o->error()->message;
        EXPECT_EQ(o->response()->status, status);
        EXPECT_EQ(o->response()->body, "status " + std::to_string(status));
    }
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithinALimitAndNeverToPlainHttp) {
    HttpServer plain;
    std::string pem;
    // pem receives the self-signed certificate and is put into trustedCertificates below, so the
    // https cases get past verification.
    HttpServer secure(zvtest::makeSelfSignedServer(&pem));
    auto request = [&](std::string url, int maxRedirects) {
        Request r = get(std::move(url));
        r.maxRedirects = maxRedirects;
        r.trustedCertificates = pem;
        return r;
    };
    struct Case {
        const char* what;
        Request request;
        long status;        // 0: the request fails with `code`
        std::string body;
        int code = 0;
    } cases[] = {
        {"followed", request(plain.url("/moved"), 10), 200, "/landing"},
        {"followed on https", request(secure.url("/moved", "https"), 10), 200, "/landing"},
        {"not followed when asked not to", request(plain.url("/moved"), 0), 302, ""},
        {"a loop ends at the limit", request(plain.url("/loop"), 3), 0, "", CURLE_TOO_MANY_REDIRECTS},
        {"https never moves to http", request(secure.url("/to?url=" + plain.url("/landing"), "https"), 10), 0, "",
         CURLE_UNSUPPORTED_PROTOCOL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = start(*client, c.request);
        waitFor({o});
        if (c.status == 0) {
            ASSERT_TRUE(o->error());
            EXPECT_EQ(o->error()->code, c.code) << o->error()->message;
            continue;
        }
        ASSERT_TRUE(o->response()) << o->error()->message;
        EXPECT_EQ(o->response()->status, c.status);
        EXPECT_EQ(o->response()->body, c.body);
    }
    // plain.seen() holds every request from all five cases, so these counts cover the whole table.
    int loops = 0, landings = 0;
    for (const auto& s : plain.seen()) {
        loops += s.path == "/loop";
        landings += s.path == "/landing";
    }
    EXPECT_EQ(loops, 4) << "the first request and three redirects";
    EXPECT_EQ(landings, 1) << "only the first case reaches it: the downgrade was never sent";
}

// The time-out is a limit on silence, not on the whole exchange.
TEST_F(HttpClientTest, ASlowAnswerThatKeepsMovingIsNotCutOff) {
    HttpServer server;
    // /trickle writes five 2-byte chunks with a 150 ms pause before each one after the first: four
    // pauses make about 0.6 s in all, yet no gap reaches the 0.5 limit.
    auto o = start(*client, get(server.url("/trickle"), 0.5));  // the body takes about 0.6 s
    waitFor({o});
    ASSERT_TRUE(o->response()) << o->error()->message;
    EXPECT_EQ(o->response()->body, "0123456789");
}

TEST_F(HttpClientTest, BodiesPastTheCapFail) {
    const std::string body(5000, 'b');
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    // Five chunks of 0x3e8 = 1000 bytes make 5000 bytes, past the 4999 cap, though no length is
    // announced up front.
    for (int i = 0; i < 5; ++i) chunked += "3e8\r\n" + std::string(1000, 'c') + "\r\n";
    chunked += "0\r\n\r\n";
    struct Case {
        const char* what;
        std::string reply;
        std::size_t cap;
        bool fails;
    } cases[] = {
        {"announced length past the cap", head + "Content-Length: 5000\r\n\r\n" + body, 4999, true},
        {"streamed without a length", head + "\r\n" + body, 4999, true},
        {"chunked", chunked, 4999, true},
        {"exactly the cap, announced", head + "Content-Length: 5000\r\n\r\n" + body, 5000, false},
        {"exactly the cap, streamed", head + "\r\n" + body, 5000, false},
    };
    // The cap is inclusive: 5000 bytes fail at 4999 whether announced, streamed to the close or
    // chunked, and pass at exactly 5000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh listener per case, since a RawServer answers every connection with one fixed
        // reply.
        RawServer server(c.reply);
        Request r = get(server.url("/"));
        r.maxBodyBytes = c.cap;
        auto o = start(*client, r);
        waitFor({o});
        if (c.fails) {
            ASSERT_TRUE(o->error());
            EXPECT_EQ(o->error()->code, Error::kTooLarge) << o->error()->message;
        } else {
            ASSERT_TRUE(o->response()) << o->error()->message;
            EXPECT_EQ(o->response()->body.size(), 5000u);
        }
    }
}

TEST_F(HttpClientTest, TransportFailuresAreErrors) {
    // No reply: the listener accepts and holds the socket open without answering, so only the
    // time-out can end the request.
    RawServer silent;
    struct Case {
        const char* what;
        std::string url;
        double timeout;
        int code;
    } cases[] = {
        // A long time-out: a refused port must fail on the refusal, not on the clock.
        {"refused port", "http://127.0.0.1:" + std::to_string(zvtest::closedPort()) + "/x", 60.0,
         CURLE_COULDNT_CONNECT},
        {"silent listener", silent.url("/x"), 0.5, CURLE_OPERATION_TIMEDOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = start(*client, get(c.url, c.timeout));
        waitFor({o});
        ASSERT_TRUE(o->error());
        EXPECT_EQ(o->error()->code, c.code) << o->error()->message;
        EXPECT_FALSE(o->error()->message.empty());
    }
    // Only the silent case connects to this listener; the refused case targets a port from
    // closedPort().
    EXPECT_EQ(silent.accepted(), 1);
}

TEST_F(HttpClientTest, BadAddressesAndUnsafeRequestsAreNotSent) {
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
    auto withHeader = [&](std::string name, std::string value) {
        Request r = get(server.url("/x"));
        r.headers = {{std::move(name), std::move(value)}};
        return r;
    };
    auto withMethod = [&](std::string method) {
        Request r = get(server.url("/x"));
        r.method = std::move(method);
        return r;
    };
    struct Case {
        const char* what;
        Request request;
        int code;
    } cases[] = {
        {"space in path", get(server.url("/a b")), Error::kBadUrl},
        {"not a url", get("not a url"), Error::kBadUrl},
        {"empty", get(""), Error::kBadUrl},
        {"no scheme", get("127.0.0.1:" + std::to_string(server.port()) + "/x"), Error::kBadUrl},
        {"ftp", get(server.url("/x", "ftp")), Error::kBadUrl},
        {"file", get("file:///etc/passwd"), Error::kBadUrl},
        {"CRLF in address", get(server.url("/x\r\nX-Injected: 1")), Error::kBadUrl},
        {"NUL in address", get(server.url(std::string("/x\0/y", 5))), Error::kBadUrl},
        {"CRLF in header value", withHeader("api-key", "k\r\nX-Injected: 1"), Error::kBadRequest},
        {"LF in header value", withHeader("api-key", "k\nX-Injected: 1"), Error::kBadRequest},
        {"space in header name", withHeader("api key", "k"), Error::kBadRequest},
        {"colon in header name", withHeader("X-Injected: 1\r\napi-key", "k"), Error::kBadRequest},
        {"request line in method", withMethod("GET /y HTTP/1.1\r\n"), Error::kBadRequest},
        {"empty method", withMethod(""), Error::kBadRequest},
    };
    std::vector<OutcomePtr> outcomes;
    // All fourteen bad requests are started before any waiting, so each must be refused on its
    // own, not one at a time.
    for (const auto& c : cases) outcomes.push_back(start(*client, c.request));
    // One good request after them: when it is answered, anything sent before
    // it has reached the listener too.
    auto good = start(*client, get(server.url("/x")));
    outcomes.push_back(good);
    waitFor(outcomes);

    // outcomes[i] matches cases[i] because pushes follow the table order; good sits last.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Address faults must yield kBadUrl and header or method faults kBadRequest, as the table
        // sets out.
        ASSERT_TRUE(outcomes[i]->error());
        EXPECT_EQ(outcomes[i]->error()->code, cases[i].code) << outcomes[i]->error()->message;
    }
    ASSERT_TRUE(good->response());
    EXPECT_EQ(good->response()->body, "hi");
    // RawServer counts every accepted connection, so 1 means none of the fourteen bad requests
    // opened a socket.
    EXPECT_EQ(server.accepted(), 1);
}

TEST_F(HttpClientTest, ManyRequestsInFlightFromAnyThread) {
    HttpServer server;
    // The server answers none of them until all have arrived.
    server.gateSize = 4;
    std::vector<OutcomePtr> outcomes(4);
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&, i] { outcomes[i] = start(*client, get(server.url("/gate"))); });
    for (auto& t : senders) t.join();
    waitFor(outcomes);
    for (const auto& o : outcomes) {
        ASSERT_TRUE(o->response()) << o->error()->message;
        EXPECT_EQ(o->response()->status, 200);
        EXPECT_EQ(o->response()->body, "released");
    }
}

TEST_F(HttpClientTest, PathIsSentAsWritten) {
    HttpServer server;
    // The doubled slash and the percent escape must reach the server untouched; the server's
    // fallback route echoes req.path, which leaves out the query.
    auto o = start(*client, get(server.url("//ios/splash?a=1&b=%D8%B9")));
    waitFor({o});
    ASSERT_TRUE(o->response()) << o->error()->message;
    EXPECT_EQ(o->response()->body, "//ios/splash");
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].path, "//ios/splash");
    EXPECT_EQ(server.seen()[0].method, "GET");
}

TEST_F(HttpClientTest, DeclaredCharsetIsDecoded) {
    HttpServer server;
    auto o = start(*client, get(server.url("/latin1")));
    waitFor({o});
    ASSERT_TRUE(o->response()) << o->error()->message;
    EXPECT_EQ(o->response()->charset(), "iso-8859-1");
    // /latin1 sends the bytes E9 and A9 under charset ISO-8859-1; charset() reports the name
    // lowercased, and decodeText must turn the bytes into the UTF-8 text here.
    EXPECT_EQ(zv::http::decodeText(*o->response()), "café ©");
}

TEST_F(HttpClientTest, HeadersAreThoseOfTheFinalResponse) {
    RawServer server(
        "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 2\r\n"
        "X-Spaced:   padded value  \r\nConnection: close\r\n\r\nhi");
    auto o = start(*client, get(server.url("/")));
    waitFor({o});
    ASSERT_TRUE(o->response()) << o->error()->message;
    const Response& res = *o->response();
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "hi");
    // The 103 interim response carries Link; its absence shows only the final response's headers
    // are kept.
    EXPECT_EQ(headerValue(res.headers, "Link"), "<absent>");
    // Surrounding spaces are trimmed on both sides of the value.
    EXPECT_EQ(headerValue(res.headers, "X-Spaced"), "padded value");
    EXPECT_EQ(res.contentType(), "text/plain; charset=UTF-8");
    EXPECT_EQ(res.charset(), "utf-8");
    // Content-Type, Content-Length, X-Spaced and Connection: exactly the final response's four
    // headers.
    EXPECT_EQ(res.headers.size(), 4u);
}

TEST_F(HttpClientTest, TlsPeersAreVerified) {
    // No pem is passed, so nothing trusts this certificate and verification must fail.
    HttpServer selfSigned(zvtest::makeSelfSignedServer());
    HttpServer plain;
    struct Case {
        const char* what;
        std::string url;
        int code;
    } cases[] = {
        {"self-signed certificate", selfSigned.url("/echo", "https"), CURLE_PEER_FAILED_VERIFICATION},
        {"not TLS at all", plain.url("/echo", "https"), CURLE_SSL_CONNECT_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Request r = get(c.url);
        r.method = "POST";
        r.body = "secret";
        auto o = start(*client, r);
        waitFor({o});
        ASSERT_TRUE(o->error());
        EXPECT_EQ(o->error()->code, c.code) << o->error()->message;
    }
    // The pre-routing handler records every request that reaches routing, so an empty list means
    // the "secret" POST never got past the handshake.
    EXPECT_TRUE(selfSigned.seen().empty());
}

TEST_F(HttpClientTest, StoppingCompletesWhatIsInFlight) {
    RawServer silent;
    auto inFlight = start(*client, get(silent.url("/x"), 60.0));
    // Waits until the listener has accepted, so the first request really is in flight when the
    // client is destroyed.
    ASSERT_TRUE(MainQueue::main().runUntil([&] { return silent.accepted() == 1; }));
    auto queued = start(*client, get(silent.url("/y"), 60.0));
    client.reset();
    // Destroying the client must still call both completions, on the main thread, and waitFor
    // checks that too.
    waitFor({inFlight, queued});
    for (const auto& o : {inFlight, queued}) {
        ASSERT_TRUE(o->error());
        EXPECT_EQ(o->error()->code, Error::kShutdown);
    }
}

// The shared client lives until exit; leaving a request in flight checks that
// the process still ends cleanly (this test runs in a process of its own).
TEST_F(HttpClientTest, SharedClientStopsAtExitWithARequestInFlight) {
    HttpServer server;
    auto o = start(Client::shared(), get(server.url("/status/200")));
    waitFor({o});
    ASSERT_TRUE(o->response());
    EXPECT_EQ(o->response()->status, 200);

    // Deliberately never deleted, so the listener and its held socket still exist when the shared
    // client stops at process exit.
    static RawServer* silent = new RawServer();  // outlives the shared client
    // Reading the count first makes the wait relative, which still holds if this body runs again
    // in the same process with the same static listener.
    const int before = silent->accepted();
    // The outcome is dropped; the completion keeps its own shared pointer to it, so a later call
    // has somewhere to write.
    start(Client::shared(), get(silent->url("/x"), 600.0));
    // Returns as soon as the connection is made, leaving the request in flight on purpose.
    ASSERT_TRUE(MainQueue::main().runUntil([&] { return silent->accepted() > before; }));
}

}  // namespace

namespace {

// The announced length sizes the body up front; it is only a hint, so a
// length that is missing, short of the truth or absurd changes nothing but
// where the body is kept.
TEST_F(HttpClientTest, AnnouncedLengthsAreHintsOnly) {
    std::string big;
    // (3 << 20) + 11 = 3145739 bytes of a to z, large enough that the length-guided sizing and
    // reading to the close both matter.
    for (int i = 0; i < (3 << 20) + 11; ++i) big += static_cast<char>('a' + i % 26);
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    struct Case {
        const char* what;
        std::string reply;
        std::optional<std::string> body;  // none: the transfer fails
    } cases[] = {
        {"honest length", head + "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big, big},
        {"no length, read to the close", head + "\r\n" + big, big},
        {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world"},
        {"length past what is sent", head + "Content-Length: 100000\r\n\r\nshort", std::nullopt},
        {"absurd length", head + "Content-Length: 999999999999999\r\n\r\nshort", std::nullopt},
    };
    // The last two cases announce 100000 and 999999999999999 bytes yet send five before the close;
    // each must end as an error, not as a short body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawServer server(c.reply);
        auto o = start(*client, get(server.url("/")));
        waitFor({o});
        if (!c.body) {
            EXPECT_TRUE(o->error()) << "a cut body passed for a whole one";
            continue;
        }
        ASSERT_TRUE(o->response()) << o->error()->message;
        EXPECT_EQ(o->response()->body.size(), c.body->size());
        EXPECT_TRUE(o->response()->body == *c.body);
    }
}

// What the web API's JSON reader relies on to read a body without copying it.
TEST_F(HttpClientTest, BodyWithALengthKeepsSpareRoomPastItsEnd) {
    // 1, 100, 70000 and 1 << 21 = 2097152 bytes, each announced with Content-Length.
    for (std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{70000}, std::size_t{1} << 21}) {
        SCOPED_TRACE(size);
        const std::string body(size, 'x');
        RawServer server("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(size) +
                         "\r\n\r\n" + body);
        auto o = start(*client, get(server.url("/")));
        waitFor({o});
        ASSERT_TRUE(o->response()) << o->error()->message;
        const std::string& got = o->response()->body;
        EXPECT_TRUE(got == body);
        // Besides the body itself, the string must reserve at least kBodySpare unused bytes past
        // its end.
        EXPECT_GE(got.capacity() - got.size(), zv::http::kBodySpare);
    }
}

}  // namespace
