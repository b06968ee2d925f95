#include "platform/rtdb/database.h"

#include <gtest/gtest.h>

#include <memory>

#include "test_support.h"
#include "tools/service/service.h"

using namespace zv::rtdb;
using zv::service::Fault;
using zv::service::Server;

namespace {

class RtdbTest : public zv::testing_support::MainQueueTest {
protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        zv::service::Options options;
        options.api_key = "0123abcd-0123456789ab";
        server = std::make_unique<Server>(options);
        server->start();
        db = std::make_unique<Database>(server->baseUrl() + "/rtdb/");  // a trailing slash is dropped
    }
    void TearDown() override {
        db.reset();
        server.reset();
        MainQueueTest::TearDown();
    }

    DataSnapshot read(const DatabaseReference& ref) {
        std::optional<DataSnapshot> got;
        ref.observeSingleEvent(DataEventType::value, [&](const DataSnapshot& s) { got = s; });
        EXPECT_TRUE(q.runUntil([&] { return got.has_value(); }));
        return got.value_or(DataSnapshot{});
    }
    std::optional<DatabaseError> write(const DatabaseReference& ref, const std::string& value) {
        bool called = false;
        std::optional<DatabaseError> error;
        ref.setValue(value, [&](std::optional<DatabaseError> e) {
            called = true;
            error = std::move(e);
        });
        EXPECT_TRUE(q.runUntil([&] { return called; }));
        return error;
    }

    std::unique_ptr<Server> server;
    std::unique_ptr<Database> db;
};

TEST_F(RtdbTest, ReadsTheHostChild) {
    struct Case {
        const char* name;
        std::optional<std::string> host;
        std::optional<Fault> fault;
        bool exists;
        std::optional<std::string> text;
    };
    Fault number;
    number.body = "8787";
    number.content_type = "application/json";
    Fault notJson;
    notJson.body = "<html>gateway</html>";
    notJson.content_type = "text/html";
    Fault refused;
    refused.status = 503;
    refused.body = "\"http://10.0.0.9\"";
    Fault dropped;
    dropped.drop = true;
    Fault huge;  // JSON, but no double holds it
    huge.body = "1e400";
    huge.content_type = "application/json";
    Fault moved;  // a database that moved answers from where it went
    moved.status = 307;
    const Case cases[] = {
        {"address", "http://10.1.2.3:8080", std::nullopt, true, "http://10.1.2.3:8080"},
        {"Arabic and quotes", "\"عنوان\"", std::nullopt, true, "\"عنوان\""},
        {"empty string", "", std::nullopt, true, ""},
        {"no value", std::nullopt, std::nullopt, false, std::nullopt},
        {"a number", std::nullopt, number, true, std::nullopt},
        {"not JSON", "http://x", notJson, false, std::nullopt},
        {"refused", "http://x", refused, false, std::nullopt},
        {"connection dropped", "http://x", dropped, false, std::nullopt},
        {"a number past the double range", "http://x", huge, false, std::nullopt},
        {"redirected", "http://10.1.2.3:8080", moved, true, "http://10.1.2.3:8080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->setHostValue(c.host);
        server->clearFaults();
        if (c.fault) {
            Fault fault = *c.fault;
            if (fault.status == 307) {
                fault.redirect = server->baseUrl() + "/rtdb/host.json";
                fault.times = 1;
            }
            server->setFault("/rtdb/host.json", fault);
        }
        server->clearRequests();

        DataSnapshot s = read(db->reference().child("host"));
        EXPECT_EQ(s.exists(), c.exists);
        EXPECT_EQ(s.stringValue(), c.text);
        EXPECT_EQ(s.key(), "host");
        // A dropped reused connection may be retried once by the transport.
        auto requests = server->requests();
        ASSERT_FALSE(requests.empty());
        const bool redirected = c.fault && c.fault->status == 307;
        EXPECT_LE(requests.size(), c.fault && c.fault->drop ? 2u : redirected ? 2u : 1u);
        for (const auto& r : requests) {
            EXPECT_EQ(r.method, "GET");
            EXPECT_EQ(r.path, "/rtdb/host.json");
        }
    }
}

TEST_F(RtdbTest, ContactMessageIsWrittenUnderADeviceMadeKey) {
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"query", "مرحبا \"quoted\" \\ back\nsecond line  "},
        {"date", "05-03-2024 14:07"},
        {"token", "abc:DEF-_"},
        {"ip", ""},
    };
    DatabaseReference first = db->reference().child("VIPqueries").childByAutoId();
    DatabaseReference second = db->reference().child("VIPqueries").childByAutoId();
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(first.path(), "VIPqueries/" + first.key());
    EXPECT_EQ(first.key().size(), 20u);
    EXPECT_LT(first.key(), second.key());

    for (const auto& [child, value] : fields) EXPECT_FALSE(write(first.child(child), value)) << child;
    EXPECT_FALSE(write(second.child("query"), "two"));

    auto stored = server->vipQueries();
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& [child, value] : fields) EXPECT_EQ(stored[first.key()][child], value) << child;
    EXPECT_EQ(stored[second.key()]["query"], "two");

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].path, "/rtdb/VIPqueries/" + first.key() + "/query.json");
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json(fields[0].second));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");

    // Only the operator reads the messages back: a client without the
    // operator's key gets the refusal, read as nothing.
    DataSnapshot all = read(db->reference().child("VIPqueries"));
    EXPECT_FALSE(all.exists());
}

TEST_F(RtdbTest, FailedWritesReachTheCompletion) {
    auto refused = write(db->reference().child("VIPqueries/not-a-push-id/query"), "x");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, DatabaseError::refused);
    EXPECT_EQ(refused->status, 401);

    Database unconfigured;
    auto none = write(unconfigured.reference().child("VIPqueries").childByAutoId().child("query"), "x");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind, DatabaseError::notConfigured);

    const std::string address = server->baseUrl();
    server.reset();  // nothing listens there any more
    Database gone(address + "/rtdb");
    auto transport = write(gone.reference().child("VIPqueries").childByAutoId().child("query"), "x");
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->kind, DatabaseError::transport);
    EXPECT_FALSE(read(gone.reference().child("host")).exists());
}

TEST_F(RtdbTest, BadChildNamesAreRefusedWithoutARequest) {
    const std::vector<std::string> bad = {"",   "a.b", "a#", "$x",   "[0]",   "x]",   "tab\there",
                                          "\x7f", "a//b", "/host", "host/", "ok/b.d"};
    for (const auto& name : bad) {
        SCOPED_TRACE(name);
        DatabaseReference ref = db->reference().child(name);
        EXPECT_FALSE(ref.isValid());
        EXPECT_FALSE(ref.child("fine").isValid()) << "a child of a refused reference stays refused";
        EXPECT_FALSE(ref.childByAutoId().isValid());
        EXPECT_EQ(ref.url(), "");
        EXPECT_FALSE(read(ref).exists());
        auto error = write(ref, "x");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, DatabaseError::invalidReference);
    }
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(RtdbTest, NamesAreEscapedInTheAddress) {
    DatabaseReference ref = db->reference().child("a b/رسائل/50%/x?y=1");
    ASSERT_TRUE(ref.isValid());
    EXPECT_EQ(ref.key(), "x?y=1");
    EXPECT_EQ(ref.url(), server->baseUrl() + "/rtdb/a%20b/%D8%B1%D8%B3%D8%A7%D8%A6%D9%84/50%25/x%3Fy%3D1.json");
    EXPECT_FALSE(read(ref).exists());  // the service has no such child
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/rtdb/a b/رسائل/50%/x?y=1.json");

    EXPECT_EQ(db->reference().url(), server->baseUrl() + "/rtdb/.json");
    EXPECT_EQ(db->reference().key(), "");
}

}  // namespace
