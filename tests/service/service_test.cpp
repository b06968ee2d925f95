#include "tools/service/service.h"

#include "tests/service/service_support.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zv::service::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* kSecret = "secret-outside-the-media-folder";
const std::string kSegment("\x47\x00\xff\x10 segment", 11);
constexpr const char* kOperatorKey = "operator-key-of-the-test";

std::optional<std::string> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}
const std::string kPoster("\xff\xd8\xff\xe0 poster", 11);

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        media = dir.path() / "media";
        writeFile(dir.path() / "secret.txt", kSecret);
        writeFile(media / "series.m3u8", "#EXTM3U\n#EXTINF:4.0,\n{base}/media/seg0.ts\n");
        writeFile(media / "seg0.ts", kSegment);
        writeFile(media / "images" / "poster-301.jpg", kPoster);
        writeFile(media / "live.m3u8", "#EXTM3U\n#EXTINF:4.0,\n{base}/media/seg0.ts\n");
        Options options;
        options.api_key = kKey;
        options.media_dir = media;
        options.database_file = dir.path() / "database.json";
        options.operator_key = kOperatorKey;
        server = std::make_unique<Server>(options);
        server->start();
        base = server->baseUrl();
    }

    httplib::Client client(int readTimeoutMs = 10'000) const {
        httplib::Client c("127.0.0.1", server->port());
        c.set_connection_timeout(5);
        c.set_read_timeout(std::chrono::milliseconds(readTimeoutMs));
        c.set_url_encode(false);
        return c;
    }

    static httplib::Headers keyHeader(const std::optional<std::string>& key) {
        httplib::Headers headers;
        if (key) headers.emplace("api-key", *key);
        return headers;
    }

    httplib::Result post(const std::string& path, const std::string& form,
                         std::optional<std::string> key = kKey) const {
        return client().Post(path.c_str(), keyHeader(key), form,
                             "application/x-www-form-urlencoded");
    }

    httplib::Result get(const std::string& path, std::optional<std::string> key = kKey) const {
        return client().Get(path.c_str(), keyHeader(key));
    }

    httplib::Result control(const std::string& body) const {
        return client().Post("/_control", body, "application/json");
    }

    TempDir dir;
    fs::path media;
    std::unique_ptr<Server> server;
    std::string base;
};

Fault makeFault(int status, std::optional<std::string> body = std::nullopt,
                std::string contentType = {}) {
    Fault fault;
    fault.status = status;
    fault.body = std::move(body);
    fault.content_type = std::move(contentType);
    return fault;
}

int statusOf(const httplib::Result& res) { return res ? res->status : -1; }
std::string bodyOf(const httplib::Result& res) { return res ? res->body : std::string(); }

struct Call {
    std::string method;
    std::string path;
    std::string form;
};

httplib::Result send(httplib::Client& c, const Call& call, const std::optional<std::string>& key) {
    httplib::Headers headers;
    if (key) headers.emplace("api-key", *key);
    if (call.method == "POST")
        return c.Post(call.path.c_str(), headers, call.form, "application/x-www-form-urlencoded");
    return c.Get(call.path.c_str(), headers);
}

TEST_F(ServiceTest, WebApiAnswersOnlyWithTheConfiguredKey) {
    const std::vector<Call> webApi = {
        {"POST", "/ios/splash", "app_version=4"}, {"POST", "/ios/episodes", "ser=301"},
        {"POST", "/ios/getLink", "epik=30101"},   {"POST", "/ios/getLinkgc", "epik=30101"},
        {"GET", "/ios/live", ""},                 {"GET", "/ios/ip", ""},
    };
    const std::vector<std::optional<std::string>> badKeys = {
        std::nullopt, "", "5E3C9A1F-0B7D4E2A8C61", std::string(kKey) + "0",
        std::string(kKey).substr(0, 20)};
    for (const Call& call : webApi) {
        auto c = client();
        for (const auto& key : badKeys) {
            auto res = send(c, call, key);
            ASSERT_TRUE(res) << call.path;
            EXPECT_EQ(res->status, 401) << call.path << " key '" << key.value_or("(none)") << "'";
            EXPECT_FALSE(res->body.empty());
        }
        auto res = send(c, call, kKey);
        ASSERT_TRUE(res) << call.path;
        EXPECT_EQ(res->status, 200) << call.path;
    }

    // Fetched by the player, the receiver and the database client, none of which has the key.
    const std::vector<Call> open = {
        {"GET", "/ios/live/mo.m3u8?link=ofoq", ""}, {"GET", "/rtdb/host.json", ""},
        {"GET", "/media/series.m3u8", ""},          {"GET", "/images/poster-301.jpg", ""},
    };
    for (const Call& call : open) {
        auto c = client();
        auto res = send(c, call, std::nullopt);
        ASSERT_TRUE(res) << call.path;
        EXPECT_EQ(res->status, 200) << call.path;
    }
}

TEST_F(ServiceTest, SplashAnswersTheCatalogueWithItsOwnAddress) {
    auto res = post("/ios/splash", "app_version=4");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/json", 0), 0u);
    EXPECT_EQ(res->body.find("{base}"), std::string::npos);
    const json answer = json::parse(res->body);
    EXPECT_EQ(answer, fixture("catalogue.json", base));
    EXPECT_EQ(answer["serieses"][0]["portrait"].get<std::string>().rfind(base + "/images/", 0), 0u);
    EXPECT_NE(res->body.find("\xd8\xa7"), std::string::npos) << "Arabic travels as UTF-8, unescaped";
}

TEST_F(ServiceTest, BackSwitchRewritesOnlyTheControlRecordsBack) {
    const json catalogue = fixture("catalogue.json", base);
    const std::vector<std::optional<bool>> switches = {true, false, std::nullopt};
    for (const auto& value : switches) {
        server->setBack(value);
        auto res = post("/ios/splash", "app_version=4");
        ASSERT_TRUE(res);
        json expected = catalogue;
        if (value) expected["back_ctrl"]["back"] = *value;
        EXPECT_EQ(json::parse(res->body), expected) << (value ? (*value ? "true" : "false") : "unset");
    }
}

TEST_F(ServiceTest, EpisodesOfASeries) {
    const json episodes = fixture("episodes.json", base);
    for (const std::string ser : {"301", "336"}) {
        auto res = post("/ios/episodes", "ser=" + ser);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(json::parse(res->body), episodes.at(ser)) << ser;
    }

    auto unknown = post("/ios/episodes", "ser=999999");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_TRUE(json::parse(unknown->body).contains("error"));

    auto missing = post("/ios/episodes", "series=301");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 400);
}

TEST_F(ServiceTest, StreamAddressesOfAnEpisode) {
    const json links = fixture("links.json", base);
    for (const std::string path : {"/ios/getLink", "/ios/getLinkgc"}) {
        auto res = post(path, "epik=30101");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
        EXPECT_EQ(res->body, links.at("30101").get<std::string>());
        EXPECT_EQ(res->body.rfind(base + "/media/", 0), 0u) << res->body;

        auto unknown = post(path, "epik=1");
        ASSERT_TRUE(unknown);
        EXPECT_EQ(unknown->status, 404);
        EXPECT_FALSE(unknown->body.empty());
    }
}

TEST_F(ServiceTest, LiveListAndCallerAddress) {
    auto live = get("/ios/live");
    ASSERT_TRUE(live);
    EXPECT_EQ(json::parse(live->body), fixture("live.json", base));

    auto ip = get("/ios/ip");
    ASSERT_TRUE(ip);
    EXPECT_EQ(ip->body, "127.0.0.1");
    EXPECT_EQ(ip->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
}

TEST_F(ServiceTest, LivePlaylistOfAChannel) {
    writeFile(media / "live-nabd.m3u8", "#EXTM3U\n# nabd\n{base}/media/seg0.ts\n");

    auto shared = get("/ios/live/mo.m3u8?link=ofoq", std::nullopt);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->status, 200);
    EXPECT_EQ(shared->body, "#EXTM3U\n#EXTINF:4.0,\n" + base + "/media/seg0.ts\n");
    EXPECT_EQ(shared->get_header_value("Content-Type"), "application/vnd.apple.mpegurl");
    EXPECT_EQ(shared->get_header_value("Access-Control-Allow-Origin"), "*");

    auto own = get("/ios/live/mo.m3u8?link=nabd", std::nullopt);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->body, "#EXTM3U\n# nabd\n" + base + "/media/seg0.ts\n");

    for (const std::string target : {"/ios/live/mo.m3u8?link=nope", "/ios/live/mo.m3u8"}) {
        auto unknown = get(target, std::nullopt);
        ASSERT_TRUE(unknown);
        EXPECT_EQ(unknown->status, 404) << target;
    }

    fs::remove(media / "live.m3u8");
    auto none = get("/ios/live/mo.m3u8?link=ofoq", std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);
}

TEST_F(ServiceTest, MediaFilesAreServedWithCors) {
    struct Case {
        std::string path, body, type;
    };
    const std::vector<Case> cases = {
        {"/media/series.m3u8", "#EXTM3U\n#EXTINF:4.0,\n" + base + "/media/seg0.ts\n",
         "application/vnd.apple.mpegurl"},
        {"/media/seg0.ts", kSegment, "video/mp2t"},
        {"/images/poster-301.jpg", kPoster, "image/jpeg"},
    };
    for (const Case& c : cases) {
        auto res = get(c.path, std::nullopt);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, 200) << c.path;
        EXPECT_EQ(res->body, c.body) << c.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.path;
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*") << c.path;
    }
    for (const std::string path : {"/media/missing.ts", "/images/series.m3u8", "/media/images"}) {
        auto res = get(path, std::nullopt);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
}

TEST_F(ServiceTest, TrailerPagesPlayTheSampleFilmForPlainClipIds) {
    auto page = get("/trailer/embed/uVtcqcYezdZ", std::nullopt);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<title>uVtcqcYezdZ</title>"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("src=\"/media/series.mp4\""), std::string::npos) << page->body;
    // Its link to the clip's site names another host than the page's.
    EXPECT_NE(page->body.find("href=\"http://localhost:" + std::to_string(server->port()) +
                              "/trailer/embed/uVtcqcYezdZ\""),
              std::string::npos)
        << page->body;
    for (const std::string path : {"/trailer/embed/%3Cscript%3E", "/trailer/embed/a.b", "/trailer/embed/"}) {
        auto res = get(path, std::nullopt);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
}

TEST_F(ServiceTest, MediaRefusesNamesOutsideItsFolder) {
    // secret.txt lies next to the media folder, one level up.
    std::string absolute = (dir.path() / "secret.txt").string();
    for (size_t at = absolute.find('/'); at != std::string::npos; at = absolute.find('/', at))
        absolute.replace(at, 1, "%2F");
    const std::vector<std::string> targets = {
        "/media/../secret.txt",          "/media/..%2Fsecret.txt",     "/media/%2E%2E%2Fsecret.txt",
        "/media/%2e%2e%2fsecret.txt",    "/images/..%2F..%2Fsecret.txt", "/images/..",
        "/media/%2E%2E",                 "/media/.%2E%2Fsecret.txt",   "/media/" + absolute,
        "/media/..%5Csecret.txt",        "/media/.hidden",
    };
    for (const std::string& target : targets) {
        auto res = get(target, std::nullopt);
        ASSERT_TRUE(res) << target;
        EXPECT_NE(res->status, 200) << target;
        EXPECT_EQ(res->body.find(kSecret), std::string::npos) << target;
    }
}

TEST_F(ServiceTest, FaultsReplaceStatusOrBody) {
    const json catalogue = fixture("catalogue.json", base);
    struct Case {
        std::string name;
        Fault fault;
        int status;
        std::string body;  // empty: the normal catalogue
        std::string type;
    };
    const std::vector<Case> cases = {
        {"status only keeps the body", makeFault(500), 500, "", "application/json"},
        {"body only keeps the status", makeFault(0, "<html>busy</html>", "text/html"), 200,
         "<html>busy</html>", "text/html"},
        {"both", makeFault(404, "gone"), 404, "gone", "application/json"},
    };
    for (const Case& c : cases) {
        server->setFault("/ios/splash", c.fault);
        auto res = post("/ios/splash", "app_version=4");
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
        EXPECT_EQ(res->get_header_value("Content-Type").rfind(c.type, 0), 0u) << c.name;
        if (c.body.empty())
            EXPECT_EQ(json::parse(res->body), catalogue) << c.name;
        else
            EXPECT_EQ(res->body, c.body) << c.name;
    }
    server->clearFault("/ios/splash");
    auto res = post("/ios/splash", "app_version=4");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(json::parse(res->body), catalogue);
}

TEST_F(ServiceTest, DroppedRequestGetsNoAnswer) {
    Fault drop;
    drop.drop = true;
    drop.times = 1;
    server->setFault("/ios/getLink", drop);
    auto dropped = post("/ios/getLink", "epik=30101");
    EXPECT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), httplib::Error::Read);

    const auto log = server->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].body, "epik=30101");

    auto next = post("/ios/getLink", "epik=30101");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
}

TEST_F(ServiceTest, DelayedAnswerMissesAShorterTimeout) {
    Fault delay;
    delay.delay_ms = 5'000;
    server->setFault("/ios/live", delay);
    auto late = client(300).Get("/ios/live", keyHeader(kKey));
    EXPECT_FALSE(late);
    EXPECT_EQ(late.error(), httplib::Error::Read);

    auto undelayed = client(300).Get("/ios/ip", keyHeader(kKey));
    ASSERT_TRUE(undelayed);
    EXPECT_EQ(undelayed->status, 200);
    // stop() (in TearDown) cuts the pending delay short.
}

TEST_F(ServiceTest, FaultScopeAndCount) {
    Fault shared = makeFault(503);
    shared.times = 2;
    server->setFault(kAllPaths, shared);
    server->setFault("/ios/ip", makeFault(418));
    struct Step {
        std::string path;
        int status;
    };
    const std::vector<Step> steps = {
        {"/ios/ip", 418},  // its own fault wins and does not use up the shared one
        {"/ios/live", 503}, {"/rtdb/host.json", 503},
        {"/ios/live", 200},  // the shared one is used up
        {"/ios/ip", 418},
    };
    for (const Step& step : steps) {
        auto res = get(step.path);
        ASSERT_TRUE(res) << step.path;
        EXPECT_EQ(res->status, step.status) << step.path;
    }
    server->clearFaults();
    auto res = get("/ios/ip");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(ServiceTest, DatabaseHostValue) {
    const std::vector<std::pair<std::optional<std::string>, json>> cases = {
        {std::nullopt, nullptr},
        {"http://127.0.0.1:9999", "http://127.0.0.1:9999"},
        {"", ""},
    };
    for (const auto& [value, expected] : cases) {
        server->setHostValue(value);
        auto res = get("/rtdb/host.json", std::nullopt);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(json::parse(res->body), expected);
    }
}

TEST_F(ServiceTest, ContactMessagesAreStoredAndReadBackWithTheOperatorsKeyOnly) {
    const std::string asOperator = std::string("/rtdb/VIPqueries.json?auth=") + kOperatorKey;
    auto empty = get(asOperator, std::nullopt);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 200);
    EXPECT_EQ(json::parse(empty->body), nullptr);

    const std::string first = "-NqA1b2C3d4E5f6G7h8I";
    const std::string second = "-NqA1b2C3d4E5f6G7h8J";
    const VipQueries expected = {
        {first,
         {{"query", "مرحبا \"بكم\"\n"}, {"date", "05-03-2024 14:07"}, {"token", ""}, {"ip", "127.0.0.1"}}},
        {second, {{"query", " "}}},
    };
    auto c = client();
    for (const auto& [key, children] : expected) {
        for (const auto& [child, value] : children) {
            const std::string body = json(value).dump();
            auto res = c.Put(("/rtdb/VIPqueries/" + key + "/" + child + ".json").c_str(), body,
                             "application/json");
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200) << key << "/" << child;
            EXPECT_EQ(json::parse(res->body), json(value));
        }
    }
    EXPECT_EQ(server->vipQueries(), expected);
    auto all = get(asOperator, std::nullopt);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->status, 200);
    EXPECT_EQ(json::parse(all->body), json(expected));

    // Anyone else gets the database's refusal, and nothing of the node.
    for (const std::string& path : std::vector<std::string>{"/rtdb/VIPqueries.json", "/rtdb/VIPqueries.json?auth=",
                                   "/rtdb/VIPqueries.json?auth=guess", "/rtdb/VIPqueries/" + first + ".json",
                                   "/rtdb/VIPqueries/" + first + "/query.json", "/rtdb/.json"}) {
        auto res = get(path, std::nullopt);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 401) << path;
        EXPECT_EQ(json::parse(res->body), (json{{"error", "Permission denied"}})) << path;
        EXPECT_EQ(res->body.find("بكم"), std::string::npos) << path;
    }
    // "host" stays readable by anyone.
    auto host = get("/rtdb/host.json", std::nullopt);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->status, 200);
}

TEST_F(ServiceTest, ContactValuesAreWrittenOnceAndRefusalsChangeNothing) {
    const std::string key = "-NqA1b2C3d4E5f6G7h8I";
    auto c = client();
    auto put = [&](const std::string& path, const std::string& body) {
        auto res = c.Put(path.c_str(), body, "application/json");
        return res ? res->status : -1;
    };
    const std::string query = "/rtdb/VIPqueries/" + key + "/query.json";
    ASSERT_EQ(put(query, "\"first\""), 200);
    const std::string stored = readFile(dir.path() / "database.json").value_or("");
    ASSERT_NE(stored.find("first"), std::string::npos);

    struct Case {
        std::string path, body;
        int status;
    };
    const std::vector<Case> cases = {
        {query, "\"second\"", 401},                                   // an existing value, no key
        {query + "?auth=guess", "\"second\"", 401},                   // a wrong key
        {"/rtdb/VIPqueries/" + key.substr(1) + "/query.json", "\"x\"", 401},  // 19 characters
        {"/rtdb/VIPqueries/" + key + "a/query.json", "\"x\"", 401},           // 21
        {"/rtdb/VIPqueries/-NqA1b2C3d4E5f6G7h8./query.json", "\"x\"", 401},  // outside the alphabet
        {"/rtdb/VIPqueries/-NqA1b2C3d4E5f6G7h8%24/query.json", "\"x\"", 401},
        {"/rtdb/VIPqueries/" + key + "/name.json", "\"x\"", 401},
        {"/rtdb/VIPqueries/" + key + "/Query.json", "\"x\"", 401},
        {"/rtdb/VIPqueries/-NqA1b2C3d4E5f6G7h8J/date.json", "42", 401},
        {"/rtdb/VIPqueries/-NqA1b2C3d4E5f6G7h8J/date.json", "{\"text\":\"x\"}", 401},
        {"/rtdb/VIPqueries/-NqA1b2C3d4E5f6G7h8J/date.json", "null", 401},
        {"/rtdb/VIPqueries/-NqA1b2C3d4E5f6G7h8J/date.json", "x", 400},
        {"/rtdb/VIPqueries/-NqA1b2C3d4E5f6G7h8J/date.json", "\"unterminated", 400},
        {"/rtdb/VIPqueries/-NqA1b2C3d4E5f6G7h8J/date.json", "", 400},
        {"/rtdb/VIPqueries/-NqA1b2C3d4E5f6G7h8J/date.json", "\"\xff\"", 400},
        {"/rtdb/VIPqueries/" + key + ".json", "{\"query\":\"x\"}", 401},  // a whole child at once
        {"/rtdb/VIPqueries.json", "null", 401},
        {"/rtdb/host.json", "\"evil\"", 401},
    };
    for (const Case& bad : cases) EXPECT_EQ(put(bad.path, bad.body), bad.status) << bad.path << " " << bad.body;
    auto removed = c.Delete(query.c_str());
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, 401);

    EXPECT_EQ(server->vipQueries(), (VipQueries{{key, {{"query", "first"}}}}));
    EXPECT_EQ(readFile(dir.path() / "database.json").value_or(""), stored);

    // The operator may overwrite.
    EXPECT_EQ(put(query + "?auth=" + kOperatorKey, "\"mended\""), 200);
    EXPECT_EQ(server->vipQueries(), (VipQueries{{key, {{"query", "mended"}}}}));
}

TEST_F(ServiceTest, StoredContactMessagesSurviveARestart) {
    const std::string key = "-NqA1b2C3d4E5f6G7h8I";
    auto c = client();
    auto res = c.Put(("/rtdb/VIPqueries/" + key + "/query.json").c_str(), "\"kept\"", "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    server->stop();

    Options again;
    again.api_key = kKey;
    again.media_dir = media;
    again.database_file = dir.path() / "database.json";
    Server restarted(again);
    restarted.start();
    EXPECT_EQ(restarted.vipQueries(), (VipQueries{{key, {{"query", "kept"}}}}));
    // Still written once: the restart forgot nothing of that either.
    httplib::Client d("127.0.0.1", restarted.port());
    auto second = d.Put(("/rtdb/VIPqueries/" + key + "/query.json").c_str(), "\"other\"", "application/json");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 401);

    // A file that is not a stored node stops the service from starting.
    writeFile(dir.path() / "broken.json", "{\"-NqA1b2C3d4E5f6G7h8I\": {\"query\": 42}}");
    Options broken = again;
    broken.database_file = dir.path() / "broken.json";
    EXPECT_THROW(Server(broken).start(), std::runtime_error);
}

TEST_F(ServiceTest, RequestLogShowsWhatTheClientSent) {
    ASSERT_TRUE(post("/ios/splash", "app_version=4"));
    ASSERT_TRUE(get("/ios/live/mo.m3u8?link=ofoq", std::nullopt));
    ASSERT_TRUE(control("{\"back\": false}"));
    ASSERT_TRUE(get("/no/such/path", std::nullopt));

    const auto log = server->requests();
    ASSERT_EQ(log.size(), 3u) << "the control request is not logged";
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/ios/splash");
    EXPECT_EQ(log[0].body, "app_version=4");
    EXPECT_EQ(log[0].header("API-KEY"), std::optional<std::string>(kKey));
    EXPECT_EQ(log[0].header("content-type"),
              std::optional<std::string>("application/x-www-form-urlencoded"));
    EXPECT_EQ(log[0].header("REMOTE_ADDR"), std::nullopt) << "only headers the client sent";
    EXPECT_EQ(log[1].path, "/ios/live/mo.m3u8");
    EXPECT_EQ(log[1].target, "/ios/live/mo.m3u8?link=ofoq");
    EXPECT_EQ(log[1].header("api-key"), std::nullopt);
    EXPECT_EQ(log[2].path, "/no/such/path");

    server->clearRequests();
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(ServiceTest, ControlEndpointSetsFaultsAndSwitches) {
    auto ok = control(R"({"path": "/ios/ip", "status": 500, "body": "down", "times": 1})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    auto faulty = get("/ios/ip");
    ASSERT_TRUE(faulty);
    EXPECT_EQ(faulty->status, 500);
    EXPECT_EQ(faulty->body, "down");
    EXPECT_EQ(statusOf(get("/ios/ip")), 200);

    ASSERT_EQ(statusOf(control(R"({"back": false, "host_value": "http://h.test"})")), 200);
    EXPECT_EQ(json::parse(bodyOf(post("/ios/splash", "app_version=4")))["back_ctrl"]["back"], false);
    EXPECT_EQ(json::parse(bodyOf(get("/rtdb/host.json"))), "http://h.test");

    ASSERT_EQ(statusOf(control(R"({"drop": true})")), 200);
    EXPECT_FALSE(get("/ios/live"));
    ASSERT_EQ(statusOf(control(R"({"clear": true, "back": null, "host_value": null})")), 200);
    EXPECT_EQ(statusOf(get("/ios/live")), 200);
    EXPECT_EQ(json::parse(bodyOf(post("/ios/splash", "app_version=4"))),
              fixture("catalogue.json", base));
    EXPECT_EQ(json::parse(bodyOf(get("/rtdb/host.json"))), nullptr);

    // Invalid requests change nothing.
    const std::vector<std::string> invalid = {
        "not json",
        "[]",
        R"({"status": "500"})",
        R"({"status": 42})",
        R"({"delay_ms": -1})",
        R"({"drop": "yes"})",
        R"({"path": 7, "status": 500})",
        R"({"status": 500, "back": "no"})",
    };
    for (const std::string& body : invalid) {
        auto res = control(body);
        ASSERT_TRUE(res) << body;
        EXPECT_EQ(res->status, 400) << body;
    }
    EXPECT_EQ(statusOf(get("/ios/ip")), 200);
    EXPECT_EQ(json::parse(bodyOf(post("/ios/splash", "app_version=4")))["back_ctrl"]["back"],
              fixture("catalogue.json")["back_ctrl"]["back"]);

    auto log = get("/_control/requests", std::nullopt);
    ASSERT_TRUE(log);
    const json entries = json::parse(log->body);
    ASSERT_TRUE(entries.is_array());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back()["path"], "/ios/splash");
    EXPECT_EQ(entries.back()["body"], "app_version=4");
    EXPECT_EQ(log->body.find(kKey), std::string::npos) << "the key is not handed out";
    EXPECT_NE(std::find(entries.back()["headers"].begin(), entries.back()["headers"].end(),
                        json::array({"api-key", "<right>"})),
              entries.back()["headers"].end());
}

TEST_F(ServiceTest, ServesManyClientsAtOnce) {
    const json catalogue = fixture("catalogue.json", base);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 24; ++t) {
        threads.emplace_back([&, t] {
            auto c = client();
            for (int i = 0; i < 5; ++i) {
                httplib::Result res = (t + i) % 2 ? c.Post("/ios/splash", keyHeader(kKey), "app_version=4",
                                                           "application/x-www-form-urlencoded")
                                                  : c.Get("/images/poster-301.jpg");
                if (!res || res->status != 200) continue;
                if ((t + i) % 2 ? json::parse(res->body)["serieses"] == catalogue["serieses"]
                                : res->body == kPoster)
                    ++good;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) server->setBack(i % 2 == 0);
    });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good, 24 * 5);
    EXPECT_EQ(server->requests().size(), 24u * 5u);
}

TEST(ServiceStart, RefusesWhatCannotServe) {
    TempDir dir;
    for (const char* name : {"catalogue.json", "episodes.json", "links.json", "live.json"})
        fs::copy_file(defaultFixturesDir() / name, dir.path() / name);

    Options noKey;
    EXPECT_THROW(Server(noKey).start(), std::runtime_error);

    Options missing;
    missing.api_key = kKey;
    missing.fixtures_dir = dir.path() / "nothing-here";
    EXPECT_THROW(Server(missing).start(), std::runtime_error);

    const std::vector<std::pair<std::string, std::string>> broken = {
        {"catalogue.json", "{\"serieses\": []"},
        {"catalogue.json", "{\"serieses\": [], \"categories\": []}"},
        {"links.json", "{\"30101\": 7}"},
        {"live.json", "{}"},
    };
    for (const auto& [name, content] : broken) {
        TempDir bad;
        for (const char* file : {"catalogue.json", "episodes.json", "links.json", "live.json"})
            fs::copy_file(dir.path() / file, bad.path() / file);
        writeFile(bad.path() / name, content);
        Options options;
        options.api_key = kKey;
        options.fixtures_dir = bad.path();
        try {
            Server(options).start();
            ADD_FAILURE() << name << " " << content << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }

    Options first;
    first.api_key = kKey;
    first.fixtures_dir = dir.path();
    Server running(first);
    running.start();
    Options same = first;
    same.port = running.port();
    EXPECT_THROW(Server(same).start(), std::runtime_error) << "a taken port is not shared";
}

// The demo runs on these files: every reference in them has to resolve.
TEST(ServiceFixtures, FormAConsistentCatalogue) {
    const json catalogue = fixture("catalogue.json");
    const json episodes = fixture("episodes.json");
    const json links = fixture("links.json");
    const json live = fixture("live.json");
    auto isImage = [](const json& v) {
        return v.is_string() && v.get<std::string>().rfind("{base}/images/", 0) == 0;
    };

    ASSERT_TRUE(catalogue["back_ctrl"]["back"].is_boolean());
    ASSERT_TRUE(catalogue["back_ctrl"]["store_rev"].is_boolean());

    std::set<int64_t> categoryIds;
    for (const json& category : catalogue["categories"]) {
        ASSERT_TRUE(category["id"].is_number_integer());
        ASSERT_TRUE(category["title"].is_string());
        EXPECT_TRUE(categoryIds.insert(category["id"].get<int64_t>()).second) << category["id"];
    }

    std::set<std::string> seriesIds;
    std::set<std::string> episodeIds;
    for (const json& series : catalogue["serieses"]) {
        ASSERT_TRUE(series["id"].is_number_integer());
        ASSERT_TRUE(series["title"].is_string());
        ASSERT_FALSE(series["title"].get<std::string>().empty());
        EXPECT_TRUE(isImage(series["portrait"])) << series;
        ASSERT_TRUE(series["ctg"].is_number_integer());
        EXPECT_TRUE(categoryIds.count(series["ctg"].get<int64_t>())) << series;
        const std::string id = std::to_string(series["id"].get<int64_t>());
        EXPECT_TRUE(seriesIds.insert(id).second) << id;

        ASSERT_TRUE(episodes.contains(id)) << id;
        const json& answer = episodes[id];
        const json& details = answer["details"];
        EXPECT_EQ(details["id"], series["id"]);
        EXPECT_EQ(details["name"], series["title"]);
        EXPECT_EQ(details["portrait"], series["portrait"]);
        EXPECT_EQ(details["cat"], series["ctg"]);
        for (const char* field : {"kind", "clip", "overview", "stars"})
            EXPECT_TRUE(details[field].is_string()) << id << " " << field;

        ASSERT_TRUE(answer["epiks"].is_array());
        EXPECT_FALSE(answer["epiks"].empty()) << id;
        int64_t sort = 0;
        for (const json& episode : answer["epiks"]) {
            ASSERT_TRUE(episode["id"].is_number_integer()) << episode;
            EXPECT_EQ(episode["ser"], series["id"]);
            EXPECT_EQ(episode["sort"], ++sort) << episode;
            if (episode.contains("photo")) {
                EXPECT_TRUE(isImage(episode["photo"])) << episode;
            }
            if (episode.contains("long")) {
                EXPECT_TRUE(episode["long"].is_number_integer()) << episode;
            }
            if (episode.contains("file")) {
                EXPECT_TRUE(episode["file"].is_string()) << episode;
            }
            const std::string episodeId = std::to_string(episode["id"].get<int64_t>());
            EXPECT_TRUE(episodeIds.insert(episodeId).second) << episodeId;
            ASSERT_TRUE(links.contains(episodeId)) << episodeId;
            EXPECT_EQ(links[episodeId].get<std::string>().rfind("{base}/", 0), 0u);
        }
    }
    EXPECT_EQ(episodes.size(), seriesIds.size()) << "episodes of series not in the catalogue";
    EXPECT_EQ(links.size(), episodeIds.size()) << "links of episodes that do not exist";

    for (const json& category : catalogue["categories"]) {
        json members = json::array();
        for (const json& series : catalogue["serieses"])
            if (series["ctg"] == category["id"]) members.push_back(series);
        EXPECT_EQ(category["serieses"], members) << category["title"];
    }

    // A channel may stand in several categories, always as the same record;
    // the demo shows one that does and an empty category.
    std::map<std::string, json> channels;
    bool listedTwice = false;
    bool emptyCategory = false;
    for (const json& category : live) {
        ASSERT_TRUE(category["name"].is_string());
        emptyCategory = emptyCategory || category["items"].empty();
        for (const json& channel : category["items"]) {
            ASSERT_TRUE(channel["name"].is_string());
            EXPECT_TRUE(isImage(channel["photo"])) << channel;
            const std::string lnk = channel["lnk"].get<std::string>();
            EXPECT_EQ(lnk.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos)
                << "appended to the play address unescaped: " << lnk;
            auto [it, added] = channels.emplace(lnk, channel);
            if (!added) {
                listedTwice = true;
                EXPECT_EQ(it->second, channel) << lnk;
            }
        }
    }
    EXPECT_TRUE(listedTwice);
    EXPECT_TRUE(emptyCategory);
}

}  // namespace
}  // namespace zv::service::test
