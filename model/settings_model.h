#pragma once
// The settings record and its stored JSON form (the user-defaults "settings").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/decoded.h"

struct settings_model {
    bool remember_me = false;
    std::string buffer_size = "3 Seconds";
    bool hardware = false;
    std::string format = "MPEGTS (.ts)";
    std::string epg = "0";
    bool filter = true;
    std::string subtitle = "Normal";
    std::string useragent = "iOS AVPlayer";
    std::string refresh = "10 Days";
    bool notifications = true;
    std::string login_user;
    std::string login_pass;  // secret: lives in the keychain, never in the stored object
    std::string login_host;
    std::string login_url;
    std::int64_t login_type = 1;  // 0 = account sign-in, 1 = playlist sign-in
    bool lock = false;
    std::string lock_code;  // secret: lives in the keychain, never in the stored object
    bool operator==(const settings_model&) const = default;
};

// One compact JSON object with the 15 stored fields in field order; the two
// secrets are left out unless asked for (an old record's secret that the
// keychain does not hold yet). Nothing (std::nullopt) when a text field is not
// valid UTF-8: the caller then stores nothing.
std::optional<std::string> encode_settings(const settings_model& settings, bool withLoginPass = false,
                                           bool withLockCode = false);

struct LoadedSettings {
    // `login_pass` and `lock_code` are empty unless the stored object still
    // carried them (an old record): the caller fills the others from the keychain.
    settings_model settings;
    bool legacy_login_pass = false;  // "login_pass" was inside the stored object
    bool legacy_lock_code = false;   // "lock_code" was inside the stored object
    // The stored object holds a secret in clear: move it to the keychain and
    // save again so that the stored object loses it.
    bool legacy_secrets() const { return legacy_login_pass || legacy_lock_code; }
    bool operator==(const LoadedSettings&) const = default;
};

// Strict: all 15 stored keys, no nulls, exact JSON types (login_type may be
// written 1.0); other keys are ignored. A "login_pass" or "lock_code" member
// that is present must be a string.
Decoded<LoadedSettings> decode_settings(std::string_view stored);
