/*
 * Checks the JSON form of settings_model in both directions. encode_settings writes the stored
 * fields in a fixed order, leaves out login_pass and lock_code, and gives an empty optional when
 * text is not UTF-8. decode_settings gives either an error whose message names the key, or the
 * settings together with flags saying whether the object still held those secrets. kDefaultsJson
 * and withMember build near-default inputs, so each case changes one member and can compare the
 * exact error text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/settings_model.h"

namespace {

// The stored form of the defaults: 15 keys in field order, no secrets.
const std::string kDefaultsJson =
    R"j({"remember_me":false,"buffer_size":"3 Seconds","hardware":false,"format":"MPEGTS (.ts)","epg":"0",)j"
    R"j("filter":true,"subtitle":"Normal","useragent":"iOS AVPlayer","refresh":"10 Days","notifications":true,)j"
    R"j("login_user":"","login_host":"","login_url":"","login_type":1,"lock":false})j";

// kDefaultsJson with the member `key` replaced by `member` (empty: removed).
std::string withMember(const std::string& key, const std::string& member) {
    std::string s = kDefaultsJson;
    // Quotes and colon are part of the needle so it matches a member name followed by its value,
    // not the same letters elsewhere in the text.
    const std::string needle = "\"" + key + "\":";
    auto start = s.find(needle);
    // A member ends at the next comma or closing brace; this holds for the defaults because no
    // value there contains either character and none is nested.
    auto end = s.find_first_of(",}", start);
    if (member.empty()) {
        // The trailing comma goes with the member, so removing "a" from "a":1,"b":2 leaves "b":2.
        s.erase(start, end - start + (s[end] == ',' ? 1 : 0));
        // Removing the last member (lock) leaves ",}" behind; dropping that comma keeps the object
        // valid JSON.
        if (s[start - 1] == ',' && s[start] == '}') s.erase(start - 1, 1);
    } else {
        // The replacement may hold several members, which the legacy-secret cases use to add a
        // secret key beside the original one.
        s.replace(start, end - start, member);
    }
    return s;
}

TEST(SettingsModel, EncodesStoredFieldsInOrderWithoutSecrets) {
    // An optional compares equal to a string only when it holds a value equal to it, so this also
    // requires encoding to succeed.
    EXPECT_EQ(encode_settings(settings_model{}), kDefaultsJson);

    settings_model s;
    s.login_pass = "secret-pass";
    s.lock_code = "1234";
    auto json = encode_settings(s);
    ASSERT_TRUE(json.has_value());
    // Secrets set on the model change nothing in the encoded text.
    EXPECT_EQ(*json, kDefaultsJson);
}

TEST(SettingsModel, RoundTripsEveryStoredField) {
    settings_model s;
    s.remember_me = true;
    s.buffer_size = "5 Seconds";
    s.hardware = true;
    s.format = "HLS (.m3u8)";
    s.epg = "-2";
    s.filter = false;
    s.subtitle = "Large";
    // Quote, backslash and slash must come back unchanged after escaping.
    s.useragent = "ua \"quoted\" \\ /";
    s.refresh = "1 Day";
    s.notifications = false;
    // Non-ASCII UTF-8 text must survive the round trip.
    s.login_user = "مستخدم";
    s.login_host = "http://h.test:8080";
    s.login_url = "http://h.test/get.php?a=1&b=2";
    // 0 differs from the default of 1, so a decoder that fell back to defaults would fail here.
    s.login_type = 0;
    s.lock = true;
    s.login_pass = "not stored";
    s.lock_code = "9999";

    auto json = encode_settings(s);
    ASSERT_TRUE(json.has_value());
    auto back = decode_settings(*json);
    ASSERT_TRUE(back.ok()) << back.error().message;
    // The expected model is the input without the two secrets, because they are never written and
    // therefore decode as empty.
    settings_model want = s;
    want.login_pass.clear();
    want.lock_code.clear();
    EXPECT_EQ(back->settings, want);
    EXPECT_FALSE(back->legacy_secrets());
}

TEST(SettingsModel, TextThatIsNotUtf8CannotBeEncoded) {
    settings_model s;
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, so encoding must refuse rather than
    // write them.
    s.login_user = "\xff\xfe";
    EXPECT_FALSE(encode_settings(s).has_value());
}

TEST(SettingsModel, DecodingIsStrict) {
    struct Case {
        const char* what;
        std::string json;
        std::string error;
    };
    // Each message has the form "key: reason", and the whole text is compared.
    const std::vector<Case> cases = {
        {"refresh missing", withMember("refresh", ""), "refresh: missing"},
        {"lock missing (last key)", withMember("lock", ""), "lock: missing"},
        {"login_type a string", withMember("login_type", R"("login_type":"1")"), "login_type: expected integer, got string"},
        {"login_type 1.5", withMember("login_type", R"("login_type":1.5)"),
         "login_type: expected integer, got number that is not a whole 64-bit value"},
        {"login_type past int64", withMember("login_type", R"("login_type":9223372036854775808)"),
         "login_type: expected integer, got number outside the signed 64-bit range"},
        {"buffer_size null", withMember("buffer_size", R"("buffer_size":null)"), "buffer_size: expected string, got null"},
        {"remember_me as 1", withMember("remember_me", R"("remember_me":1)"), "remember_me: expected boolean, got number"},
        {"filter as a string", withMember("filter", R"("filter":"true")"), "filter: expected boolean, got string"},
        {"key differs in case", withMember("epg", R"("EPG":"0")"), "epg: missing"},
        {"legacy password not a string", withMember("login_user", R"("login_user":"","login_pass":5)"),
         "login_pass: expected string, got number"},
        {"legacy passcode null", withMember("lock", R"("lock":false,"lock_code":null)"), "lock_code: expected string, got null"},
        {"an array", "[" + kDefaultsJson + "]", "top level: expected object, got array"},
    };
    // ASSERT_FALSE ends the test on an unexpected success, before error() would be read from a
    // result that has none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = decode_settings(c.json);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.error);
    }
    // 1e400 is valid JSON that no double holds: a failure, not an exception.
    for (std::string bad : {std::string(""), std::string("{"), std::string("{\"remember_me\":tru}"),
                            std::string("\"settings\""), withMember("login_type", R"("login_type":1e400)")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decode_settings(bad).ok());
    }
}

TEST(SettingsModel, ExtraKeysAndWholeDoublesDecode) {
    // Unknown keys, including nested values and "Lock", which differs from lock only in case, are
    // ignored; 0.0 is accepted as the integer 0 because it is whole.
    auto r = decode_settings(withMember("login_type", R"("login_type":0.0,"theme":{"dark":[1,null]},"Lock":"x")"));
    ASSERT_TRUE(r.ok()) << r.error().message;
    settings_model want;
    want.login_type = 0;
    EXPECT_EQ(r->settings, want);
    EXPECT_FALSE(r->legacy_secrets());
}

TEST(SettingsModel, LegacySecretsInsideTheObjectAreReported) {
    struct Case {
        const char* what;
        std::string json;
        std::string pass, code;
        bool legacyPass, legacyCode;
    };
    // The flags follow whether the key is present, not its value: an empty lock_code still sets
    // legacyCode while the passcode stays empty.
    const std::vector<Case> cases = {
        {"both", withMember("lock", R"("lock":true,"lock_code":"4321","login_pass":"pw")"), "pw", "4321", true, true},
        {"password only", withMember("login_user", R"("login_user":"u","login_pass":"كلمة")"), "كلمة", "", true, false},
        {"empty passcode", withMember("lock", R"("lock":false,"lock_code":"")"), "", "", false, true},
        {"neither", kDefaultsJson, "", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = decode_settings(c.json);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->settings.login_pass, c.pass);
        EXPECT_EQ(r->settings.lock_code, c.code);
        EXPECT_EQ(r->legacy_login_pass, c.legacyPass);
        EXPECT_EQ(r->legacy_lock_code, c.legacyCode);
        // legacy_secrets() is expected to be true exactly when either flag is set.
        EXPECT_EQ(r->legacy_secrets(), c.legacyPass || c.legacyCode);
        // Saving again drops the secrets from the stored object.
        auto again = encode_settings(r->settings);
        ASSERT_TRUE(again.has_value());
        // Secrets decoded into the model are still left out when it is encoded again.
        EXPECT_EQ(again->find("login_pass"), std::string::npos);
        EXPECT_EQ(again->find("lock_code"), std::string::npos);
    }
}

}  // namespace
