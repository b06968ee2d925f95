// The web-API client against zorivel-service on 127.0.0.1.
#include "model/web_api.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "config/config.h"
#include "platform/runloop/runloop.h"
#include "tools/service/service.h"
#include "tests/support/platform_reset.h"

using namespace zv;

namespace {

// Each test gets a fresh local service that expects the configured key. The platform is reset with
// the real clock, because time-outs, delays and trickles run in real time.
class WebApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::resetPlatform({.virtualClock = false});
        service::Options options;
        options.api_key = config().api_key;
        server = std::make_unique<service::Server>(options);
        server->start();
        // Tests may reassign base after building a client. The client reads it through a lambda on
        // every request, as the refused-port case does.
        base = server->baseUrl();
    }
    void TearDown() override {
        server->stop();
        test_support::resetPlatform({.virtualClock = false});
    }

    // Runs one request to completion and checks it completed exactly once, on the main thread.
    template <class T, class Start>
    ServiceResult<T> run(Start start) {
        int calls = 0;
        bool onMain = false;
        std::optional<ServiceResult<T>> out;
        // The completion writes into locals captured by reference. This works only because run()
        // waits for the completion before it returns.
        start([&](ServiceResult<T> r) {
            ++calls;
            onMain = MainQueue::main().isMainThread();
            out = std::move(r);
        });
        // The main queue runs for up to 20 seconds or until the first completion. The completion
        // is expected to arrive on the main queue.
        EXPECT_TRUE(MainQueue::main().runUntil([&] { return calls > 0; }, 20.0));
        // Once no request is in flight, a second call would have shown.
        EXPECT_TRUE(test_support::runUntilQuiet());
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMain);
        // When nothing completed, a ServiceFailure stands in. Callers' variant checks then fail
        // instead of value() throwing.
        return out.value_or(ServiceResult<T>(ServiceFailure{"no completion"}));
    }

    // The defaults are a 60-second time-out and the kMaxAnswerBytes cap. Tests pass smaller values
    // to exercise the time-out and the cap.
    WebApiClient client(double timeout = 60.0, std::size_t maxAnswerBytes = kMaxAnswerBytes) {
        return WebApiClient([this] { return base; }, config().api_key, http::Client::shared(), timeout,
                            maxAnswerBytes);
    }

    // Counts the recorded requests for one path, whatever their method or outcome.
    std::size_t requestsTo(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server->requests()) n += r.path == path;
        return n;
    }

    std::unique_ptr<service::Server> server;
    std::string base;
};

TEST_F(WebApiTest, SplashSendsTheFormBodyAndKeyAndDecodesTheCatalogue) {
    auto api = client();
    // sp_rq{"4"} is sent as the form body app_version=4, and the answer must decode into a
    // non-empty series list.
    auto result = run<sp_rsp>([&](auto done) { api.splash(sp_rq{"4"}, done); });
    ASSERT_TRUE(std::holds_alternative<sp_rsp>(result)) << failureText(result);
    EXPECT_FALSE(std::get<sp_rsp>(result).serieses.empty());

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/ios/splash");
    EXPECT_EQ(requests[0].body, "app_version=4");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("api-key"), config().api_key);
}

TEST_F(WebApiTest, EachEndpointUsesItsMethodPathAndBody) {
    auto api = client();
    // Each run() waits for its completion before the next call starts. The server's request log
    // therefore follows the order of the expectations below.
    auto episodes = run<ep_rs>([&](auto done) { api.episodes(ep_rq{301}, done); });
    EXPECT_TRUE(std::holds_alternative<ep_rs>(episodes)) << failureText(episodes);
    auto link = run<std::string>([&](auto done) { api.getLink(lnk_rq{30101}, done); });
    auto castLink = run<std::string>([&](auto done) { api.getLinkgc(lnk_rq{30101}, done); });
    auto live = run<std::vector<lives_cat>>([&](auto done) { api.live(done); });
    EXPECT_TRUE(std::holds_alternative<std::vector<lives_cat>>(live)) << failureText(live);
    auto ip = run<std::string>([&](auto done) { api.ip(done); });
    ASSERT_TRUE(std::holds_alternative<std::string>(ip)) << failureText(ip);
    EXPECT_EQ(std::get<std::string>(ip), "127.0.0.1");

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 5u);
    struct Expect {
        const char* method;
        const char* path;
        const char* body;
    } expected[] = {{"POST", "/ios/episodes", "ser=301"},
                    {"POST", "/ios/getLink", "epik=30101"},
                    {"POST", "/ios/getLinkgc", "epik=30101"},
                    {"GET", "/ios/live", ""},
                    {"GET", "/ios/ip", ""}};
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, expected[i].method);
        EXPECT_EQ(requests[i].target, expected[i].path);
        EXPECT_EQ(requests[i].body, expected[i].body);
        EXPECT_EQ(requests[i].header("api-key"), config().api_key);
    }
    EXPECT_TRUE(std::holds_alternative<std::string>(link)) << failureText(link);
    EXPECT_TRUE(std::holds_alternative<std::string>(castLink)) << failureText(castLink);
}

// The base and the path are joined as they are, so a trailing slash produces a doubled slash in
// the target.
TEST_F(WebApiTest, BaseWithTrailingSlashKeepsTheDoubleSlash) {
    base += "/";
    auto api = client();
    run<sp_rsp>([&](auto done) { api.splash(sp_rq{"4"}, done); });
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "//ios/splash");
}

TEST_F(WebApiTest, StatusIsNotLookedAt) {
    auto api = client();
    // An error status whose body decodes is a success.
    server->setFault("/ios/splash", service::Fault{.status = 500});
    auto splash = run<sp_rsp>([&](auto done) { api.splash(sp_rq{"4"}, done); });
    EXPECT_TRUE(std::holds_alternative<sp_rsp>(splash)) << failureText(splash);

    // A 404 text answer is the address the player gets.
    server->setFault("/ios/getLink", service::Fault{.status = 404, .body = "http://x/y.m3u8", .content_type = "text/plain"});
    auto link = run<std::string>([&](auto done) { api.getLink(lnk_rq{1}, done); });
    ASSERT_TRUE(std::holds_alternative<std::string>(link));
    EXPECT_EQ(std::get<std::string>(link), "http://x/y.m3u8");

    // A 200 page of HTML is not the record.
    server->setFault("/ios/episodes", service::Fault{.body = "<html><body>hi</body></html>", .content_type = "text/html"});
    auto episodes = run<ep_rs>([&](auto done) { api.episodes(ep_rq{1}, done); });
    ASSERT_TRUE(std::holds_alternative<ServiceFailure>(episodes));
    EXPECT_NE(failureText(episodes).find("not valid JSON"), std::string::npos) << failureText(episodes);
}

TEST_F(WebApiTest, DecodingFailureNamesThePath) {
    auto api = client();
    // This body lacks back_ctrl.store_rev, and the failure text names that path. It must never
    // echo the API key.
    server->setFault("/ios/splash",
                     service::Fault{.body = R"({"back_ctrl":{"back":true},"serieses":[],"categories":[]})",
                                    .content_type = "application/json"});
    auto splash = run<sp_rsp>([&](auto done) { api.splash(sp_rq{"4"}, done); });
    ASSERT_TRUE(std::holds_alternative<ServiceFailure>(splash));
    EXPECT_NE(failureText(splash).find("back_ctrl.store_rev"), std::string::npos) << failureText(splash);
    EXPECT_EQ(failureText(splash).find(config().api_key), std::string::npos);
}

TEST_F(WebApiTest, TextInTheDeclaredCharset) {
    auto api = client();
    struct Case {
        std::string body, contentType;
        std::optional<std::string> text;  // nothing: a failure
    } cases[] = {
        {"http://h/\xc3\xa9", "text/plain; charset=utf-8", "http://h/\xc3\xa9"},
        {"http://h/\xe9", "text/plain; charset=ISO-8859-1", "http://h/\xc3\xa9"},
        {"http://h/\xe9", "text/plain", std::nullopt},  // not UTF-8, the default
        {"", "text/plain", ""},  // delivered as it came: each caller decides
    };
    for (const auto& c : cases) {
        server->setFault("/ios/getLink", service::Fault{.body = c.body, .content_type = c.contentType});
        auto link = run<std::string>([&](auto done) { api.getLink(lnk_rq{1}, done); });
        if (c.text) {
            ASSERT_TRUE(std::holds_alternative<std::string>(link)) << c.contentType << ": " << failureText(link);
            EXPECT_EQ(std::get<std::string>(link), *c.text);
        } else {
            EXPECT_TRUE(std::holds_alternative<ServiceFailure>(link)) << c.contentType;
        }
    }
}

TEST_F(WebApiTest, AddressThatDoesNotParseIsNotSent) {
    // An address that cannot be parsed fails locally, so the server records no request.
    base = "not a url";
    auto api = client();
    auto splash = run<sp_rsp>([&](auto done) { api.splash(sp_rq{"4"}, done); });
    EXPECT_TRUE(std::holds_alternative<ServiceFailure>(splash));
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(WebApiTest, TransportFailuresReachTheCallerOnce) {
    // A dropped connection, a silent server past the time-out, and a refused port.
    auto api = client(0.5);
    server->setFault("/ios/splash", service::Fault{.drop = true});
    auto dropped = run<sp_rsp>([&](auto done) { api.splash(sp_rq{"4"}, done); });
    EXPECT_TRUE(std::holds_alternative<ServiceFailure>(dropped));

    server->setFault("/ios/live", service::Fault{.delay_ms = 3000});
    auto slow = run<std::vector<lives_cat>>([&](auto done) { api.live(done); });
    EXPECT_TRUE(std::holds_alternative<ServiceFailure>(slow));

    // The address is value-initialised, so the port is 0 and bind picks a free loopback port.
    // getsockname reads that port back. Closing the socket leaves no listener there, so a
    // connection is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // nothing listens there now
    base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    auto refused = run<std::string>([&](auto done) { api.ip(done); });
    EXPECT_TRUE(std::holds_alternative<ServiceFailure>(refused));
}

// An operator that moved: the POST follows a redirect that keeps its method,
// with its body and key, to the new address.
TEST_F(WebApiTest, RedirectsAreFollowed) {
    service::Options options;
    options.api_key = config().api_key;
    service::Server moved(options);
    moved.start();
    // A 308 redirect keeps the method and the body. The moved server must receive the POST with
    // its form body and its key.
    server->setFault("/ios/splash", service::Fault{.status = 308, .redirect = moved.baseUrl() + "/ios/splash"});
    auto api = client();
    auto splash = run<sp_rsp>([&](auto done) { api.splash(sp_rq{"4"}, done); });
    EXPECT_TRUE(std::holds_alternative<sp_rsp>(splash)) << failureText(splash);
    auto there = moved.requests();
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(there[0].method, "POST");
    EXPECT_EQ(there[0].body, "app_version=4");
    EXPECT_EQ(there[0].header("api-key"), config().api_key);
    moved.stop();
}

// The time-out bounds silence: a catalogue arriving slowly for longer than it is read whole.
TEST_F(WebApiTest, ASlowCatalogueIsNotCutOff) {
    // The 0.5-second time-out applies to gaps in the data, not to the whole answer. A trickle that
    // lasts about a second still completes.
    auto api = client(0.5);
    server->setFault("/ios/splash", service::Fault{.trickle_ms = 120});  // about 1 s in all
    auto splash = run<sp_rsp>([&](auto done) { api.splash(sp_rq{"4"}, done); });
    EXPECT_TRUE(std::holds_alternative<sp_rsp>(splash)) << failureText(splash);
}

// A form post is not idempotent on the service's side: when the connection
// closes after the request went out, that is a failure, never a second post.
TEST_F(WebApiTest, APostIsSentOnceEvenWhenAKeptConnectionCloses) {
    auto api = client();
    // A GET leaves a kept-alive connection behind.
    auto live = run<std::vector<lives_cat>>([&](auto done) { api.live(done); });
    ASSERT_TRUE(std::holds_alternative<std::vector<lives_cat>>(live)) << failureText(live);
    // The drop applies to one request only. A retry would succeed, so exactly one recorded getLink
    // shows that no second post was made.
    server->setFault("/ios/getLink", service::Fault{.drop = true, .times = 1});
    auto link = run<std::string>([&](auto done) { api.getLink(lnk_rq{30101}, done); });
    EXPECT_TRUE(std::holds_alternative<ServiceFailure>(link));
    EXPECT_EQ(requestsTo("/ios/getLink"), 1u);
}

TEST_F(WebApiTest, AnswersPastTheCapFail) {
    // The fixture catalogue is a few kB: a 1 kB cap shows the cut without sending megabytes.
    auto api = client(60.0, 1024);
    auto splash = run<sp_rsp>([&](auto done) { api.splash(sp_rq{"4"}, done); });
    ASSERT_TRUE(std::holds_alternative<ServiceFailure>(splash));
    EXPECT_NE(failureText(splash).find("longer than 1024 bytes"), std::string::npos) << failureText(splash);
    // Streamed without a length, too.
    server->setFault("/ios/live", service::Fault{.body = std::string(4096, ' ') + "[]", .trickle_ms = 1});
    auto live = run<std::vector<lives_cat>>([&](auto done) { api.live(done); });
    EXPECT_TRUE(std::holds_alternative<ServiceFailure>(live));
}

}  // namespace
