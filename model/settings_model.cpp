/*
 * Turns settings_model into JSON text and back. Encoding writes the members in a fixed order and
 * leaves out login_pass and lock_code unless asked. It gives no text when serialisation throws.
 * Decoding parses the text, requires an object, and reads each member through type-checked
 * readers. Any missing or mistyped member rejects the whole record. The two secrets are optional
 * legacy members, and LoadedSettings flags whether each was present.
 */
#include "model/settings_model.h"

#include <cmath>
#include <new>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// For example, a missing "epg" member gives "epg: missing".
CodingError fieldError(std::string_view key, std::string message) {
    return CodingError{std::string(key) + ": " + std::move(message)};
}

// Returns an empty optional when the member is fine and `out` was set.
std::optional<CodingError> readField(const Json& object, std::string_view key, bool& out) {
    auto it = object.find(key);
    if (it == object.end()) return fieldError(key, "missing");
    if (!it->is_boolean()) return fieldError(key, std::string("expected boolean, got ") + it->type_name());
    out = it->get<bool>();
    return std::nullopt;
}

std::optional<CodingError> readField(const Json& object, std::string_view key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end()) return fieldError(key, "missing");
    if (!it->is_string()) return fieldError(key, std::string("expected string, got ") + it->type_name());
    out = it->get_ref<const std::string&>();
    return std::nullopt;
}

// Same rule as the service's answers: a whole number that fits 64 bits,
// and no double at or past 2^53 (it cannot be known to be whole).
std::optional<CodingError> readField(const Json& object, std::string_view key, std::int64_t& out) {
    auto it = object.find(key);
    if (it == object.end()) return fieldError(key, "missing");
    // is_number_integer is also true for unsigned values, so the unsigned test must come first or
    // the INT64_MAX check would be skipped; 9223372036854775808 is rejected here.
    if (it->is_number_unsigned()) {
        auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            return fieldError(key, "expected integer, got number outside the signed 64-bit range");
        out = static_cast<std::int64_t>(u);
        return std::nullopt;
    }
    if (it->is_number_integer()) {
        out = it->get<std::int64_t>();
        return std::nullopt;
    }
    if (it->is_number_float()) {
        double d = it->get<double>();
        // The negated comparison also rejects NaN. For example, 3.0 gives 3, while 2.5 and
        // 9007199254740992.0 (2^53) are rejected.
        if (!(std::fabs(d) < 0x1p53) || d != std::trunc(d))
            return fieldError(key, "expected integer, got number that is not a whole 64-bit value");
        out = static_cast<std::int64_t>(d);
        return std::nullopt;
    }
    return fieldError(key, std::string("expected integer, got ") + it->type_name());
}

// An old record kept a secret inside the object; when there, it must be text.
std::optional<CodingError> readLegacy(const Json& object, std::string_view key, std::string& out,
                                      bool& present) {
    auto it = object.find(key);
    // An absent member is no error, and it leaves both out and present untouched.
    if (it == object.end()) return std::nullopt;
    if (!it->is_string()) return fieldError(key, std::string("expected string, got ") + it->type_name());
    out = it->get_ref<const std::string&>();
    present = true;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> encode_settings(const settings_model& s, bool withLoginPass, bool withLockCode) {
    // ordered_json keeps insertion order, so the stored text lists the keys in exactly the order
    // written below.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["remember_me"] = s.remember_me;
    j["buffer_size"] = s.buffer_size;
    j["hardware"] = s.hardware;
    j["format"] = s.format;
    j["epg"] = s.epg;
    j["filter"] = s.filter;
    j["subtitle"] = s.subtitle;
    j["useragent"] = s.useragent;
    j["refresh"] = s.refresh;
    j["notifications"] = s.notifications;
    j["login_user"] = s.login_user;
    if (withLoginPass) j["login_pass"] = s.login_pass;
    j["login_host"] = s.login_host;
    j["login_url"] = s.login_url;
    j["login_type"] = s.login_type;
    j["lock"] = s.lock;
    if (withLockCode) j["lock_code"] = s.lock_code;
    // dump throws a type error when a string is not valid UTF-8, and that is reported as no text
    // rather than passed on.
    try {
        return j.dump();
    } catch (const nlohmann::ordered_json::exception&) {  // text that is not UTF-8
        return std::nullopt;
    }
}

Decoded<LoadedSettings> decode_settings(std::string_view stored) {
    Json j;
    try {
        j = Json::parse(stored.begin(), stored.end());
    } catch (const Json::exception& e) {  // out_of_range for a number such as 1e400, not only parse_error
        return CodingError{std::string("not valid JSON: ") + e.what()};
    } catch (const std::bad_alloc&) {
        return CodingError{"not enough memory to read the record"};
    }
    if (!j.is_object()) return CodingError{std::string("top level: expected object, got ") + j.type_name()};

    LoadedSettings out;
    settings_model& s = out.settings;
    // These are cleared so that an absent legacy member leaves the secret empty, whatever
    // settings_model starts it as.
    s.login_pass.clear();
    s.lock_code.clear();
    // Every reader runs while the braced list is built, left to right, before the loop looks at
    // any result. So members after a bad one are still assigned, but only the first error in list
    // order is returned.
    for (auto error : {
             readField(j, "remember_me", s.remember_me),
             readField(j, "buffer_size", s.buffer_size),
             readField(j, "hardware", s.hardware),
             readField(j, "format", s.format),
             readField(j, "epg", s.epg),
             readField(j, "filter", s.filter),
             readField(j, "subtitle", s.subtitle),
             readField(j, "useragent", s.useragent),
             readField(j, "refresh", s.refresh),
             readField(j, "notifications", s.notifications),
             readField(j, "login_user", s.login_user),
             readLegacy(j, "login_pass", s.login_pass, out.legacy_login_pass),
             readField(j, "login_host", s.login_host),
             readField(j, "login_url", s.login_url),
             readField(j, "login_type", s.login_type),
             readField(j, "lock", s.lock),
             readLegacy(j, "lock_code", s.lock_code, out.legacy_lock_code),
         }) {
        if (error) return *error;
    }
    return Decoded<LoadedSettings>(std::move(out));
}
