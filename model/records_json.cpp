// Reading the service's answers with simdjson's DOM parser: it validates the
// whole body, members we skip included, which the on-demand parser does not.
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "model/records.h"

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Collects the failure and, while the reading unwinds, the path to it.
class Reader {
public:
    bool fail(std::string message) {
        message_ = std::move(message);
        return false;
    }
    bool inKey(std::string_view key) {
        trail_.insert(0, key);
        trail_.insert(0, 1, '.');
        return false;
    }
    bool inIndex(std::size_t index) {
        std::string segment(1, '[');
        segment += std::to_string(index);
        segment += ']';
        trail_.insert(0, segment);
        return false;
    }
    void clear() {
        message_.clear();
        trail_.clear();
    }
    // Bytes of the body: no list is given room for more elements than it could hold.
    std::size_t bodyBytes = 0;
    // An integer was written as a float too large for a double to tell whether
    // it is whole: the text knows, so the body is worth reading again from it.
    bool wideFloat = false;
    CodingError error() const {
        std::string_view path = trail_;
        if (!path.empty() && path.front() == '.') path.remove_prefix(1);
        if (path.empty()) path = "top level";
        return CodingError{std::string(path) + ": " + message_};
    }

private:
    std::string message_;
    std::string trail_;
};

const char* typeName(element_type t) {
    switch (t) {
        case element_type::ARRAY: return "array";
        case element_type::OBJECT: return "object";
        case element_type::INT64:
        case element_type::UINT64:
        case element_type::DOUBLE: return "number";
        case element_type::STRING: return "string";
        case element_type::BOOL: return "boolean";
        case element_type::NULL_VALUE: return "null";
    }
    return "unknown";
}

bool expected(Reader& r, const char* what, element e) {
    return r.fail(std::string("expected ") + what + ", got " + typeName(e.type()));
}

template <class Number>
std::string numberText(Number n) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, res.ptr);
}

// ---- leaves ---------------------------------------------------------------

bool readValue(Reader& r, element e, std::string& out) {
    std::string_view s;
    if (e.get_string().get(s)) return expected(r, "string", e);
    out = std::string(s.data(), s.size());
    return true;
}

bool readValue(Reader& r, element e, bool& out) {
    if (e.get_bool().get(out)) return expected(r, "boolean", e);
    return true;
}

// 12 and 12.0 both read as 12. Doubles at or past 2^53 are refused: from
// there on a double cannot tell whether the text it came from was whole.
bool readValue(Reader& r, element e, std::int64_t& out) {
    switch (e.type()) {
        case element_type::INT64:
            out = e.get_int64().value_unsafe();
            return true;
        case element_type::UINT64:
            return r.fail("expected integer, got number " + numberText(e.get_uint64().value_unsafe()) +
                          " (outside the signed 64-bit range)");
        case element_type::DOUBLE: {
            const double d = e.get_double().value_unsafe();
            if (!(std::fabs(d) < 0x1p53)) {
                r.wideFloat = true;
                return r.fail("expected integer, got number " + numberText(d) +
                              " (too large to be known whole)");
            }
            if (d != std::trunc(d))
                return r.fail("expected integer, got number " + numberText(d) + " (not whole)");
            out = static_cast<std::int64_t>(d);
            return true;
        }
        default:
            return expected(r, "integer", e);
    }
}

// ---- records --------------------------------------------------------------

bool readValue(Reader& r, element e, srv_ctrl& out);
bool readValue(Reader& r, element e, lt_ser& out);
bool readValue(Reader& r, element e, ctgry& out);
bool readValue(Reader& r, element e, sp_rsp& out);
bool readValue(Reader& r, element e, epik& out);
bool readValue(Reader& r, element e, siri& out);
bool readValue(Reader& r, element e, ep_rs& out);
bool readValue(Reader& r, element e, lives& out);
bool readValue(Reader& r, element e, lives_cat& out);

// The shortest JSON text of a valid element, its separator included: a list
// never gets room for more elements than the body could hold.
template <class T>
inline constexpr std::size_t kShortestJson = 3;  // {},
template <>
inline constexpr std::size_t kShortestJson<lt_ser> = sizeof(R"({"title":"","portrait":"","ctg":0},)") - 1;
template <>
inline constexpr std::size_t kShortestJson<ctgry> = sizeof(R"({"title":""},)") - 1;
template <>
inline constexpr std::size_t kShortestJson<epik> = sizeof(R"({"ser":0,"sort":0},)") - 1;
template <>
inline constexpr std::size_t kShortestJson<lives> = sizeof(R"({"name":"","photo":"","lnk":""},)") - 1;
template <>
inline constexpr std::size_t kShortestJson<lives_cat> = sizeof(R"({"name":"","items":[]},)") - 1;

template <class T>
bool readValue(Reader& r, element e, std::vector<T>& out) {
    simdjson::dom::array array;
    if (e.get_array().get(array)) return expected(r, "array", e);
    out.clear();  // a repeated key reads the list again
    // The count is exact below 2^24 elements, a lower bound above. Room for
    // all of them only once the first ones have read well: a body of empty
    // objects must not reserve for millions of records.
    constexpr std::size_t kFirst = 1024;
    const std::size_t count = std::min<std::size_t>(array.size(), r.bodyBytes / kShortestJson<T> + 1);
    out.reserve(std::min(count, kFirst));
    std::size_t index = 0;
    for (element item : array) {
        if (index == kFirst) out.reserve(count);
        if (!readValue(r, item, out.emplace_back())) return r.inIndex(index);
        ++index;
    }
    return true;
}

// Keys are short and most mismatches differ in length: a byte loop beats a
// call to memcmp.
inline bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// A record's field: its JSON key and where it goes. A field whose type is
// std::optional may be absent.
template <class R, class T>
struct Field {
    std::string_view key;
    T R::*member;
};

template <class T>
inline constexpr bool kMayBeAbsent = false;
template <class T>
inline constexpr bool kMayBeAbsent<std::optional<T>> = true;

// A member that is there: null means "absent" only where that is allowed.
template <class T>
bool readMember(Reader& r, element value, T& out) {
    if constexpr (kMayBeAbsent<T>) {
        if (value.is_null()) {
            out.reset();
            return true;
        }
        return readValue(r, value, out.emplace());
    } else {
        if (value.is_null()) return r.fail("null");
        return readValue(r, value, out);
    }
}

// The exact reading: members collected first, then the fields read in field
// order, so that the failure reported is the first failing field. A repeated
// key: the last one counts.
template <class R, class... T>
bool readInFieldOrder(Reader& r, simdjson::dom::object object, R& out, const Field<R, T>&... fields) {
    r.clear();  // whatever a failed quick pass left behind
    constexpr std::size_t N = sizeof...(T);
    const std::array<std::string_view, N> keys{fields.key...};
    std::array<element, N> value{};
    std::array<bool, N> found{};
    for (auto member : object) {
        for (std::size_t i = 0; i < N; ++i) {
            if (sameKey(member.key, keys[i])) {
                value[i] = member.value;
                found[i] = true;
                break;
            }
        }
    }
    std::size_t i = 0;
    auto one = [&](const auto& field) {
        auto& slot = out.*(field.member);
        const std::size_t k = i++;
        if (!found[k]) {
            if constexpr (kMayBeAbsent<std::remove_reference_t<decltype(slot)>>) {
                slot.reset();
                return true;
            } else {
                r.fail("missing");
                return r.inKey(field.key);
            }
        }
        return readMember(r, value[k], slot) || r.inKey(field.key);
    };
    return (one(fields) && ...);
}

// The quick pass reads each member as it comes. It settles every valid
// object; on any failure the exact reading runs again to name it.
template <class R, class... T>
bool readRecord(Reader& r, element e, R& out, const Field<R, T>&... fields) {
    static_assert(sizeof...(T) <= 32);
    simdjson::dom::object object;
    if (e.get_object().get(object)) return expected(r, "object", e);
    constexpr std::uint32_t kRequired = [] {
        std::uint32_t mask = 0, bit = 1;
        ((mask |= kMayBeAbsent<T> ? 0 : bit, bit <<= 1), ...);
        return mask;
    }();
    std::uint32_t found = 0;
    bool ok = true;
    for (auto member : object) {
        const std::string_view key = member.key;
        std::uint32_t bit = 1;
        (void)((sameKey(key, fields.key) ? (found |= bit, ok = readMember(r, member.value, out.*(fields.member)), true)
                                         : (bit <<= 1, false)) ||
               ...);
        if (!ok) break;
    }
    if (!ok || (found & kRequired) != kRequired) return readInFieldOrder(r, object, out, fields...);
    std::uint32_t bit = 1;
    auto resetUnseen = [&](const auto& field) {
        auto& slot = out.*(field.member);
        if constexpr (kMayBeAbsent<std::remove_reference_t<decltype(slot)>>) {
            if (!(found & bit)) slot.reset();
        }
        bit <<= 1;
    };
    (resetUnseen(fields), ...);
    return true;
}

template <class R, class T>
constexpr Field<R, T> F(std::string_view key, T R::*member) {
    return {key, member};
}

bool readValue(Reader& r, element e, srv_ctrl& out) {
    return readRecord(r, e, out, F("back", &srv_ctrl::back), F("store_rev", &srv_ctrl::store_rev));
}

bool readValue(Reader& r, element e, lt_ser& out) {
    return readRecord(r, e, out, F("id", &lt_ser::id), F("title", &lt_ser::title), F("portrait", &lt_ser::portrait),
                      F("ctg", &lt_ser::ctg));
}

bool readValue(Reader& r, element e, ctgry& out) {
    return readRecord(r, e, out, F("id", &ctgry::id), F("title", &ctgry::title), F("serieses", &ctgry::serieses));
}

bool readValue(Reader& r, element e, sp_rsp& out) {
    return readRecord(r, e, out, F("back_ctrl", &sp_rsp::back_ctrl), F("serieses", &sp_rsp::serieses),
                      F("categories", &sp_rsp::categories));
}

bool readValue(Reader& r, element e, epik& out) {
    return readRecord(r, e, out, F("id", &epik::id), F("file", &epik::file), F("ser", &epik::ser),
                      F("photo", &epik::photo), F("long", &epik::long_), F("sort", &epik::sort));
}

bool readValue(Reader& r, element e, siri& out) {
    return readRecord(r, e, out, F("id", &siri::id), F("name", &siri::name), F("portrait", &siri::portrait),
                      F("kind", &siri::kind), F("clip", &siri::clip), F("overview", &siri::overview),
                      F("stars", &siri::stars), F("cat", &siri::cat));
}

bool readValue(Reader& r, element e, ep_rs& out) {
    return readRecord(r, e, out, F("epiks", &ep_rs::epiks), F("details", &ep_rs::details));
}

bool readValue(Reader& r, element e, lives& out) {
    return readRecord(r, e, out, F("name", &lives::name), F("photo", &lives::photo), F("lnk", &lives::lnk));
}

bool readValue(Reader& r, element e, lives_cat& out) {
    return readRecord(r, e, out, F("name", &lives_cat::name), F("items", &lives_cat::items));
}

// One parser per thread, kept for the thread's life: it owns its buffers and
// reusing them is what makes parsing cheap.
simdjson::dom::parser& threadParser() {
    thread_local simdjson::dom::parser parser;
    return parser;
}

// simdjson refuses numbers that JSON allows but a 64-bit integer or a double
// cannot hold. Such a number may sit in a member we ignore, so the body is
// read again with those numbers rewritten to forms it accepts and that read
// the same way: an integer out of 64-bit range gets ".0" (a double at or past
// 2^53, refused where an integer is wanted); a double past the largest one
// becomes the largest one. Tokens that are not JSON numbers stay as they are,
// so a malformed body still fails. Empty when there was nothing to rewrite.
// The exact integer a number written with a point or an exponent stands for
// ("9007199254740993.0", "1.5e18"), when it is whole and fits 64 bits.
std::optional<std::string> wholeIntegerText(std::string_view token) {
    const bool negative = token.front() == '-';
    std::size_t i = negative ? 1 : 0;
    std::string digits;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') digits += token[i++];
    std::int64_t scale = 0;
    if (i < token.size() && token[i] == '.') {
        for (++i; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
            digits += token[i];
            --scale;
        }
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) minus = token[i++] == '-';
        std::int64_t exponent = 0;
        for (; i < token.size(); ++i)
            if (exponent < 100000) exponent = exponent * 10 + (token[i] - '0');
        scale += minus ? -exponent : exponent;
    }
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty()) return std::string("0");
    for (; scale < 0; ++scale) {
        if (digits.back() != '0') return std::nullopt;  // a fraction
        digits.pop_back();
    }
    if (digits.size() + static_cast<std::size_t>(scale) > 19) return std::nullopt;
    digits.append(static_cast<std::size_t>(scale), '0');
    if (negative) digits.insert(0, 1, '-');
    std::int64_t n;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), n).ec != std::errc()) return std::nullopt;
    return digits;
}

// `exactWhole`: numbers written as floats that are whole and fit 64 bits are
// also rewritten, as plain integers.
std::optional<std::string> widenNumbers(std::string_view body, bool exactWhole) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    bool changed = false;
    std::size_t copied = 0, i = 0;
    while (i < body.size()) {
        const char c = body[i];
        if (c == '"') {  // skip the string
            for (++i; i < body.size() && body[i] != '"'; ++i)
                if (body[i] == '\\') ++i;
            ++i;
            continue;
        }
        if (c != '-' && !digit(c)) {
            ++i;
            continue;
        }
        // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const std::size_t start = i;
        std::size_t j = i + (c == '-');
        const std::size_t intStart = j;
        while (j < body.size() && digit(body[j])) ++j;
        const std::size_t intEnd = j;
        bool valid = intEnd > intStart && !(body[intStart] == '0' && intEnd - intStart > 1);
        bool isFloat = false;
        std::int64_t magnitude = static_cast<std::int64_t>(intEnd - intStart);  // decimal digits before the point
        if (valid && j < body.size() && body[j] == '.') {
            isFloat = true;
            const std::size_t f = ++j;
            while (j < body.size() && digit(body[j])) ++j;
            valid = j > f;
        }
        if (valid && j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
            isFloat = true;
            ++j;
            bool negative = false;
            if (j < body.size() && (body[j] == '+' || body[j] == '-')) negative = body[j++] == '-';
            const std::size_t e = j;
            std::int64_t exponent = 0;
            for (; j < body.size() && digit(body[j]); ++j)
                if (exponent < 100000) exponent = exponent * 10 + (body[j] - '0');
            valid = j > e;
            magnitude += negative ? -exponent : exponent;
        }
        i = j;
        if (!valid) continue;
        const std::string_view token = body.substr(start, j - start);
        std::string replacement;
        if (!isFloat) {
            std::int64_t n;
            std::uint64_t u;
            const char* first = token.data();
            const char* last = first + token.size();
            const bool fits = token[0] == '-' ? std::from_chars(first, last, n).ec == std::errc()
                                              : std::from_chars(first, last, u).ec == std::errc();
            if (!fits) replacement = std::string(token) + ".0";
        } else if (auto whole = exactWhole && magnitude >= 16 ? wholeIntegerText(token) : std::nullopt) {
            replacement = std::move(*whole);  // from 2^53 on a double may not tell whether it is whole
        } else if (magnitude > 300) {  // past the double range, or too close to tell
            double d;
            const auto res = std::from_chars(token.data(), token.data() + token.size(), d);
            if (res.ec == std::errc::result_out_of_range)
                replacement = token[0] == '-' ? "-1.7976931348623157e308" : "1.7976931348623157e308";
        }
        if (!replacement.empty()) {
            out.append(body.substr(copied, start - copied));
            out += replacement;
            copied = j;
            changed = true;
        }
    }
    if (!changed) return std::nullopt;
    out.append(body.substr(copied));
    return out;
}

static_assert(kJsonReadAhead >= simdjson::SIMDJSON_PADDING);

template <class T>
Decoded<T> decodeBody(std::string_view body, std::size_t spare, bool exactWhole = false) {
    if (body.empty()) return CodingError{"not valid JSON: empty body"};
    try {
        element root;
        // A padded copy of a large answer is as big again as the answer, in
        // fresh pages: read it in place whenever the caller's buffer allows.
        const bool copy = spare < simdjson::SIMDJSON_PADDING;
        auto error = threadParser().parse(body.data(), body.size(), copy).get(root);
        if (error == simdjson::NUMBER_ERROR) {
            if (auto widened = widenNumbers(body, exactWhole))
                return decodeBody<T>(*widened, widened->capacity() - widened->size(), exactWhole);
        }
        if (error) return CodingError{std::string("not valid JSON: ") + simdjson::error_message(error)};
        Reader r;
        r.bodyBytes = body.size();
        T out;
        if (readValue(r, root, out)) return Decoded<T>(std::move(out));
        if (r.wideFloat && !exactWhole) {
            if (auto exact = widenNumbers(body, true))
                return decodeBody<T>(*exact, exact->capacity() - exact->size(), true);
        }
        return r.error();
    } catch (const std::bad_alloc&) {
        return CodingError{"not enough memory to read the answer"};
    } catch (const std::length_error&) {
        return CodingError{"not enough memory to read the answer"};
    }
}

}  // namespace

Decoded<sp_rsp> decode_sp_rsp(std::string_view body, std::size_t spare) { return decodeBody<sp_rsp>(body, spare); }
Decoded<ep_rs> decode_ep_rs(std::string_view body, std::size_t spare) { return decodeBody<ep_rs>(body, spare); }
Decoded<std::vector<lives_cat>> decode_lives_list(std::string_view body, std::size_t spare) {
    return decodeBody<std::vector<lives_cat>>(body, spare);
}
