/*
 * Tests the configuration layer: the built-in values, overriding them from TOML text or a file,
 * and the process-wide copy read through config() and replaced by setConfig(). A table of key
 * names with pointers to the Config string fields they set lets each test walk every field without
 * naming it, so a field missing from the table escapes the loops that walk it. Overrides are
 * expected to be all-or-nothing and to name the key and source in errors without echoing the
 * rejected value.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using zv::Config;
using zv::ConfigError;

// The keys a deployment file may name, with the field each one sets.
struct Field {
    const char* key;
    // A pointer to member, read on any Config as c.*member.
    std::string Config::*member;
};
const std::vector<Field> kFields = {
    {"default_base_url", &Config::default_base_url},
    {"api_key", &Config::api_key},
    {"mediation_app_key", &Config::mediation_app_key},
    {"push_app_id", &Config::push_app_id},
    {"trailer_host", &Config::trailer_host},
    {"demo_host", &Config::demo_host},
    {"demo_user", &Config::demo_user},
    {"demo_pass", &Config::demo_pass},
    {"playlist_template", &Config::playlist_template},
    {"sample_film_poster", &Config::sample_film_poster},
    {"sample_series_poster", &Config::sample_series_poster},
    {"sample_film_video", &Config::sample_film_video},
    {"sample_series_video", &Config::sample_series_video},
    {"sample_live_stream", &Config::sample_live_stream},
    {"sample_live_image_a", &Config::sample_live_image_a},
    {"sample_live_image_b", &Config::sample_live_image_b},
    {"banner_unit_id", &Config::banner_unit_id},
    {"database_url", &Config::database_url},
    {"keychain_service", &Config::keychain_service},
    {"trusted_ca_file", &Config::trusted_ca_file},
    {"ad_endpoint", &Config::ad_endpoint},
    {"cast_dnssd", &Config::cast_dnssd},
    {"cast_receivers", &Config::cast_receivers},
};

// 8 hex digits, "-", 12 hex digits.
bool apiKeyForm(const std::string& k) {
    // Needs exactly 21 characters with the dash at index 8 and hex digits everywhere else, so
    // 0123abcd-0123456789ab passes and a key with its dash elsewhere fails.
    if (k.size() != 21 || k[8] != '-') return false;
    // The cast to unsigned char keeps bytes above 127 from reaching isxdigit as negative values,
    // which is undefined behaviour.
    for (size_t i = 0; i < k.size(); ++i)
        if (i != 8 && !std::isxdigit(static_cast<unsigned char>(k[i]))) return false;
    return true;
}

// Compares only the fields in kFields; any other Config member is ignored.
bool sameValues(const Config& a, const Config& b) {
    for (const Field& f : kFields)
        if (a.*f.member != b.*f.member) return false;
    return true;
}

// Returns the ConfigError message; if nothing is thrown it records a failure and returns an empty
// string, which then also fails the callers' find checks.
std::string errorOf(Config& c, const std::string& text, const std::string& source) {
    try {
        c.overrideFrom(text, source);
    } catch (const ConfigError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no ConfigError for: " << text;
    return {};
}

// A file in a fresh temporary directory, removed with the fixture.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zv-config-XXXXXX").string();
        // mkdtemp fills in the Xs inside the string's own buffer, so pattern then holds the path
        // it made.
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path_ = pattern;
    }
    // Removes the directory and everything written into it.
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string write(const std::string& name, const std::string& text) const {
        auto p = path_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Builds a path in the directory without creating the file.
    std::string path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

TEST(ConfigBuiltin, EveryKeyHasAValueAndTheApiKeyHasItsForm) {
    Config c = Config::builtin();
    // Extra authorities are a choice of the deployment, and no receiver is
    // configured by default (the run command names the local one).
    for (const Field& f : kFields) {
        const std::string key = f.key;
        // The check runs both ways: either listed key holding a value fails just as any other key
        // left empty does.
        EXPECT_EQ((c.*f.member).empty(), key == "trusted_ca_file" || key == "cast_receivers") << f.key;
    }
    EXPECT_TRUE(apiKeyForm(c.api_key)) << "api_key has the wrong form";
    // The defaults are the local stand-in service, never an outside one.
    EXPECT_EQ(c.default_base_url, "http://127.0.0.1:8787");
    EXPECT_EQ(c.database_url, "http://127.0.0.1:8787/rtdb");
    EXPECT_EQ(c.keychain_service, "zorivel");
}

TEST(ConfigOverride, EveryKeyReachesItsOwnField) {
    std::string text;
    // Each key gets a value made from its own name, so a key wired to the wrong field shows up as
    // a mismatch.
    for (const Field& f : kFields) text += std::string(f.key) + " = \"v-" + f.key + "\"\n";
    Config c = Config::builtin();
    c.overrideFrom(text, "all.toml");
    for (const Field& f : kFields) EXPECT_EQ(c.*f.member, std::string("v-") + f.key);
}

TEST(ConfigOverride, KeysNotNamedKeepTheirValues) {
    const Config before = Config::builtin();
    Config c = before;
    // A comment line, non-ASCII text and an explicitly empty string are all accepted.
    c.overrideFrom("# a deployment\ndemo_user = \"مستخدم\"\ndefault_base_url = \"https://example.test\"\n"
                   "demo_pass = \"\"\n",
                   "deploy.toml");
    EXPECT_EQ(c.demo_user, "مستخدم");
    EXPECT_EQ(c.default_base_url, "https://example.test");
    EXPECT_EQ(c.demo_pass, "");
    for (const Field& f : kFields) {
        std::string k = f.key;
        if (k == "demo_user" || k == "default_base_url" || k == "demo_pass") continue;
        EXPECT_EQ(c.*f.member, before.*f.member) << k;
    }
    // An empty document changes nothing.
    Config d = before;
    d.overrideFrom("", "empty.toml");
    EXPECT_TRUE(sameValues(d, before));
}

TEST(ConfigOverride, BadInputIsRefusedAsAWholeWithoutEchoingValues) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> mentions;  // the message names these
        std::string secret;                 // and never this value
    };
    // The valid key of a case sorts before the bad one, so a half-applied override would show.
    const std::vector<Case> cases = {
        {"unknown key", "demo_user = \"changed\"\nsample_film_vidoe = \"9d8c7b6a\"\n", {"sample_film_vidoe", "site.toml"}, "9d8c7b6a"},
        {"integer value", "demo_user = \"changed\"\npush_app_id = 987654321\n", {"push_app_id", "site.toml"}, "987654321"},
        {"boolean value", "demo_pass = true\n", {"demo_pass", "site.toml"}, "true"},
        {"table value", "demo_user = \"changed\"\n[trailer_host]\nname = \"h1x9q\"\n", {"trailer_host", "site.toml"}, "h1x9q"},
        {"array value", "banner_unit_id = [\"u7z3k\"]\n", {"banner_unit_id", "site.toml"}, "u7z3k"},
        {"unquoted value", "demo_user = \"changed\"\napi_key = 3f9c2a71-5be04d8e9a16\n", {"site.toml:2:"}, "3f9c"},
        {"unterminated string", "demo_user = \"changed\"\n\napi_key = \"77aa88bb-\n", {"site.toml:3:"}, "77aa88bb"},
        {"misspelt literal", "demo_pass = trux\n", {"site.toml:1:"}, "tru"},
        {"duplicate key", "demo_user = \"a\"\ndemo_user = \"b\"\n", {"site.toml:2:"}, "\"b\""},
    };
    const Config before = Config::builtin();
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Config c = before;
        std::string message = errorOf(c, tc.text, "site.toml");
        for (const std::string& m : tc.mentions) EXPECT_NE(message.find(m), std::string::npos) << message;
        // The secret is searched for in the whole message, so an error that quoted the offending
        // line would fail.
        EXPECT_EQ(message.find(tc.secret), std::string::npos) << message;
        EXPECT_TRUE(sameValues(c, before)) << "a refused override changed the configuration";
    }
}

TEST(ConfigFile, OverridesFromAFileAndNamesItInErrors) {
    TempDir dir;
    Config c = Config::builtin();
    // A file override changes only the keys it names.
    c.overrideFromFile(dir.write("site.toml", "keychain_service = \"zorivel-staging\"\n"));
    EXPECT_EQ(c.keychain_service, "zorivel-staging");
    EXPECT_EQ(c.api_key, Config::builtin().api_key);

    const std::string bad = dir.write("bad.toml", "typo_key = \"x\"\n");
    try {
        c.overrideFromFile(bad);
        ADD_FAILURE() << "unknown key accepted";
    } catch (const ConfigError& e) {
        // The error names the file's path as well as the unknown key.
        EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("typo_key"), std::string::npos) << e.what();
    }
}

TEST(ConfigFile, UnreadablePathsAreErrorsNamingThePath) {
    TempDir dir;
    // One path names a file that does not exist and the other names the temporary directory
    // itself; both must fail with the path in the message.
    const std::vector<std::string> paths = {dir.path("missing.toml"), dir.path("")};
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        Config c = Config::builtin();
        try {
            c.overrideFromFile(p);
            ADD_FAILURE() << "no error";
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
        }
        // A failed read leaves the configuration unchanged.
        EXPECT_TRUE(sameValues(c, Config::builtin()));
    }
}

TEST(ConfigProcessWide, StartsBuiltinAndFollowsSetConfig) {
    EXPECT_TRUE(sameValues(zv::config(), Config::builtin()));
    Config changed = Config::builtin();
    changed.default_base_url = "http://127.0.0.1:9";
    zv::setConfig(changed);
    EXPECT_EQ(zv::config().default_base_url, "http://127.0.0.1:9");
    // Restores the built-in values so tests that run later see the defaults.
    zv::setConfig(Config::builtin());
    EXPECT_TRUE(sameValues(zv::config(), Config::builtin()));
}

}  // namespace
