// Runs against a real secret service (scripts/with-keyring.sh gives one).
// Without one these tests fail, unless ZORIVEL_NO_KEYRING=1 says that the
// environment has none on purpose.
#include "platform/security/keychain.h"

#include <gtest/gtest.h>
#include <gio/gio.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zv::Keychain;

bool keyringWaived() {
    const char* v = std::getenv("ZORIVEL_NO_KEYRING");
    return v && std::string(v) == "1";
}

// Service names unique to this run, so items of an earlier run cannot answer.
std::string testService(const std::string& suffix) {
    return "zorivel-test-" + std::to_string(::getpid()) + "-" + suffix;
}

// How many items the secret service holds for (service, account), asked over
// D-Bus directly rather than through the class under test.
int itemCount(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GVariant* reply = nullptr;
    if (bus) {
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&attributes, "{ss}", "service", service.c_str());
        g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
        reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                            "org.freedesktop.Secret.Service", "SearchItems",
                                            g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
                                            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        g_object_unref(bus);
    }
    if (!reply) {
        ADD_FAILURE() << "search failed: " << (error ? error->message : "?");
        if (error) g_error_free(error);
        return -1;
    }
    GVariant* unlocked = g_variant_get_child_value(reply, 0);
    GVariant* locked = g_variant_get_child_value(reply, 1);
    int n = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(reply);
    return n;
}

bool mapped(const std::string& library) {
    std::ifstream in("/proc/self/maps");
    std::stringstream maps;
    maps << in.rdbuf();
    return maps.str().find(library) != std::string::npos;
}

// First in the file, so that no other test has used a secret in this process
// even when the tests run together.
TEST(KeychainLoading, TheSecretServiceLibraryIsMappedOnlyOnceASecretIsUsed) {
    if (keyringWaived()) GTEST_SKIP() << "ZORIVEL_NO_KEYRING=1: no secret service in this environment";
    EXPECT_FALSE(mapped("libsecret-1")) << "mapped before any secret was used";
    Keychain kc(testService("lazy"));
    EXPECT_EQ(kc.get("absent"), std::nullopt);
    EXPECT_TRUE(mapped("libsecret-1"));
}

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (keyringWaived()) GTEST_SKIP() << "ZORIVEL_NO_KEYRING=1: no secret service in this environment";
        static const bool reachable = [] {
            Keychain probe(testService("probe"));
            return probe.set("probe", "x") && probe.remove("probe");
        }();
        ASSERT_TRUE(reachable) << "No secret service answers. Run the tests under scripts/with-keyring.sh, "
                                  "or set ZORIVEL_NO_KEYRING=1 to skip the keychain tests.";
    }

    void TearDown() override {
        for (auto& [service, account] : made_) Keychain(service).remove(account);
    }

    // Remembers what to clear afterwards.
    Keychain keychain(const std::string& suffix, std::vector<std::string> accounts) {
        std::string service = testService(suffix);
        for (auto& a : accounts) made_.emplace_back(service, a);
        return Keychain(service);
    }

private:
    std::vector<std::pair<std::string, std::string>> made_;
};

TEST_F(KeychainTest, SetGetOverwriteRemove) {
    Keychain kc = keychain("roundtrip", {"login_pass"});
    EXPECT_EQ(kc.get("login_pass"), std::nullopt);

    ASSERT_TRUE(kc.set("login_pass", "first-secret"));
    EXPECT_EQ(kc.get("login_pass"), "first-secret");

    ASSERT_TRUE(kc.set("login_pass", "second"));
    EXPECT_EQ(kc.get("login_pass"), "second");
    EXPECT_EQ(itemCount(kc.service(), "login_pass"), 1) << "overwrite made a second item";

    EXPECT_TRUE(kc.remove("login_pass"));
    EXPECT_EQ(kc.get("login_pass"), std::nullopt);
    EXPECT_EQ(itemCount(kc.service(), "login_pass"), 0);
    EXPECT_TRUE(kc.remove("login_pass")) << "removing an absent item reports it gone";
}

TEST_F(KeychainTest, ValuesComeBackByteForByte) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"arabic", "كلمة السر ١٢٣٤"},
        {"empty", ""},
        {"blanks and line breaks", " a b \n\tc "},
        {"embedded nul", std::string("ab\0cd", 5)},
        {"long", std::string(5000, 'k') + "end"},
    };
    Keychain kc = keychain("values", {"value"});
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(kc.set("value", value));
        auto back = kc.get("value");
        ASSERT_TRUE(back.has_value()) << "a stored value read as absent";
        EXPECT_EQ(*back, value);
    }
}

TEST_F(KeychainTest, EmptyValueIsNotAbsentAndArabicAccountNames) {
    Keychain kc = keychain("empty", {"lock_code", "رمز"});
    ASSERT_TRUE(kc.set("lock_code", ""));
    EXPECT_EQ(kc.get("lock_code"), std::optional<std::string>(""));
    EXPECT_EQ(kc.get("never_written"), std::nullopt);

    ASSERT_TRUE(kc.set("رمز", "١٢٣٤"));
    EXPECT_EQ(kc.get("رمز"), "١٢٣٤");
}

TEST_F(KeychainTest, ServicesAndAccountsAreSeparate) {
    Keychain a = keychain("svc-a", {"login_pass", "lock_code"});
    Keychain b = keychain("svc-b", {"login_pass"});

    ASSERT_TRUE(a.set("login_pass", "from-a"));
    EXPECT_EQ(b.get("login_pass"), std::nullopt);

    ASSERT_TRUE(b.set("login_pass", "from-b"));
    ASSERT_TRUE(a.set("lock_code", "1234"));
    EXPECT_EQ(a.get("login_pass"), "from-a");
    EXPECT_EQ(a.get("lock_code"), "1234");
    EXPECT_EQ(b.get("login_pass"), "from-b");
    EXPECT_EQ(b.get("lock_code"), std::nullopt);

    EXPECT_TRUE(b.remove("login_pass"));
    EXPECT_EQ(a.get("login_pass"), "from-a");
}

// Items without a service name would mix with those of any other program
// that left it out.
TEST_F(KeychainTest, AnUnnamedKeychainStoresNothing) {
    Keychain unnamed("");
    EXPECT_FALSE(unnamed.set("login_pass", "secret"));
    EXPECT_EQ(itemCount("", "login_pass"), 0);
    EXPECT_EQ(unnamed.get("login_pass"), std::nullopt);
    EXPECT_FALSE(unnamed.remove("login_pass"));
}

// Needs no secret service: the platform knows no service name of its own,
// so the shared keychain refuses items until the application names it.
TEST(KeychainShared, TakesItsServiceNameFromTheApplication) {
    EXPECT_EQ(Keychain::shared().service(), "");
    EXPECT_FALSE(Keychain::shared().set("login_pass", "secret"));
    Keychain::configureShared("zorivel-other");
    EXPECT_EQ(Keychain::shared().service(), "zorivel-other");
    Keychain::configureShared("");
}

}  // namespace
