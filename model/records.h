#pragma once
// The records the operator's web API speaks in. Request records are only
// written as form fields; answer records are only read from JSON.
// Field names are the JSON keys, except `long_` (see `epik`).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/decoded.h"
#include "model/series_list.h"

// ---- requests ---------------------------------------------------------------

struct sp_rq {  // POST /ios/splash
    std::string app_version;
    bool operator==(const sp_rq&) const = default;
};

struct ep_rq {  // POST /ios/episodes
    std::int64_t ser = 0;
    bool operator==(const ep_rq&) const = default;
};

struct lnk_rq {  // POST /ios/getLink and /ios/getLinkgc
    std::int64_t epik = 0;
    bool operator==(const lnk_rq&) const = default;
};

// ---- splash answer ------------------------------------------------------------

struct srv_ctrl {
    bool back = false;
    bool store_rev = false;
    bool operator==(const srv_ctrl&) const = default;
};

struct ctgry {
    std::optional<std::int64_t> id;
    std::string title;
    std::optional<series_list> serieses;
    bool operator==(const ctgry&) const = default;
};

// The series of `serieses` and of the categories' own lists share one store,
// which holds the answer's body: titles and portraits without escapes are
// read where they lie in it.
struct sp_rsp {
    srv_ctrl back_ctrl;
    series_list serieses;
    std::vector<ctgry> categories;
    bool operator==(const sp_rsp&) const = default;
};

// ---- episodes answer ----------------------------------------------------------

struct epik {
    std::optional<std::int64_t> id;
    std::optional<std::string> file;
    std::int64_t ser = 0;
    std::optional<std::string> photo;
    std::optional<std::int64_t> long_;  // JSON key "long" (a C++ keyword)
    std::int64_t sort = 0;
    bool operator==(const epik&) const = default;
};

struct siri {
    std::optional<std::int64_t> id;
    std::string name;
    std::string portrait;
    std::string kind;
    std::string clip;
    std::string overview;
    std::string stars;
    std::int64_t cat = 0;
    bool operator==(const siri&) const = default;
};

struct ep_rs {
    std::vector<epik> epiks;
    siri details;
    bool operator==(const ep_rs&) const = default;
};

// ---- live channels answer -------------------------------------------------------

struct lives {
    std::string name;
    std::string photo;
    std::string lnk;
    bool operator==(const lives&) const = default;
};

struct lives_cat {
    std::string name;
    std::vector<lives> items;
    bool operator==(const lives_cat&) const = default;
};

// ---- reading answers -----------------------------------------------------------
// Strict: exact types (an integer may be written 12.0, never "12" or 12.5),
// null only where a field may be absent, unknown members ignored, keys
// case-sensitive. All or nothing; the error names the first failing path.
// Thread-safe: each thread reuses its own parser.
// `spare`: how many bytes past the end of `body` the caller knows are
// readable (the spare capacity of the string holding it). The parser reads
// up to kJsonReadAhead bytes past the end: with that much spare the body is
// read where it lies, otherwise it is copied first. The decoded value is the
// same either way.

inline constexpr std::size_t kJsonReadAhead = 64;

// The splash answer takes the body over (its records point into it); the
// string_view form reads a copy.
Decoded<sp_rsp> decode_sp_rsp(std::string&& body);
Decoded<sp_rsp> decode_sp_rsp(std::string_view body, std::size_t spare = 0);
Decoded<ep_rs> decode_ep_rs(std::string_view body, std::size_t spare = 0);
Decoded<std::vector<lives_cat>> decode_lives_list(std::string_view body, std::size_t spare = 0);

// ---- writing requests ------------------------------------------------------------
// One (name, value) pair per field, in field order; integers in decimal.

using FormFields = std::vector<std::pair<std::string, std::string>>;

FormFields form_fields(const sp_rq& rq);
FormFields form_fields(const ep_rq& rq);
FormFields form_fields(const lnk_rq& rq);
