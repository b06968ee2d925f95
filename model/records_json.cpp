// Reading the service's answers with simdjson's DOM parser: it validates the
// whole body, members we skip included, which the on-demand parser does not.
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <memory>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/records.h"
#include "model/records_testing.h"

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
    // Where series records and their text go (splash answers only).
    catalogue_store* store = nullptr;
    std::shared_ptr<const catalogue_store> storeRef;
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

// Into the catalogue's store: the parser's own copy goes with the parser.
bool readValue(Reader& r, element e, std::string_view& out) {
    std::string_view s;
    if (e.get_string().get(s)) return expected(r, "string", e);
    out = r.store->text.keep(s);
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

// A list of series: its records appended to the store, the list a view of them.
bool readValue(Reader& r, element e, series_list& out) {
    simdjson::dom::array array;
    if (e.get_array().get(array)) return expected(r, "array", e);
    auto& records = r.store->records;
    const std::size_t first = records.size();
    constexpr std::size_t kFirst = 1024;
    const std::size_t count = std::min<std::size_t>(array.size(), r.bodyBytes / kShortestJson<lt_ser> + 1);
    records.reserve(first + std::min(count, kFirst));
    std::size_t index = 0;
    for (element item : array) {
        if (index == kFirst) records.reserve(first + count);
        if (!readValue(r, item, records.emplace_back())) return r.inIndex(index);
        ++index;
    }
    out = series_list(r.storeRef, first, index);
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

// The parser's buffers grow to about eight times the largest body it read
// and stay with the thread: past this they are let go after the reading.
constexpr std::size_t kParserKeptBytes = std::size_t{4} << 20;

struct ReleaseLargeParser {
    std::size_t bytes;
    ~ReleaseLargeParser() {
        if (bytes > kParserKeptBytes) threadParser() = simdjson::dom::parser{};
    }
};

// `store`: where series records go (splash answers); emptied first, since a
// reading that failed may have left records in it.
template <class T>
Decoded<T> decodeBody(std::string_view body, std::size_t spare, bool exactWhole = false,
                      const std::shared_ptr<catalogue_store>& store = nullptr) {
    if (body.empty()) return CodingError{"not valid JSON: empty body"};
    try {
        ReleaseLargeParser release{body.size()};
        element root;
        // A padded copy of a large answer is as big again as the answer, in
        // fresh pages: read it in place whenever the caller's buffer allows.
        const bool copy = spare < simdjson::SIMDJSON_PADDING;
        auto error = threadParser().parse(body.data(), body.size(), copy).get(root);
        if (error == simdjson::NUMBER_ERROR) {
            if (auto widened = widenNumbers(body, exactWhole))
                return decodeBody<T>(*widened, widened->capacity() - widened->size(), exactWhole, store);
        }
        if (error) return CodingError{std::string("not valid JSON: ") + simdjson::error_message(error)};
        Reader r;
        r.bodyBytes = body.size();
        if (store) {
            store->records.clear();
            store->text = text_arena{};
            r.store = store.get();
            r.storeRef = store;
        }
        T out;
        if (readValue(r, root, out)) return Decoded<T>(std::move(out));
        if (r.wideFloat && !exactWhole) {
            if (auto exact = widenNumbers(body, true))
                return decodeBody<T>(*exact, exact->capacity() - exact->size(), true, store);
        }
        return r.error();
    } catch (const std::bad_alloc&) {
        return CodingError{"not enough memory to read the answer"};
    } catch (const std::length_error&) {
        return CodingError{"not enough memory to read the answer"};
    }
}

// ---- the splash answer in one pass -------------------------------------------
// The catalogue can be large: rather than a parse tree of the whole answer
// (several times its size), one pass over the text that checks it as strictly
// as the parser does and makes the series records as it goes; titles and
// portraits without escapes stay where they are in the body. Whatever this
// pass does not settle (any error, a repeated key, an unpaired surrogate,
// deep nesting, a number it cannot place) goes to the tree reading, which
// names the error. It only accepts what the tree reading accepts, and reads
// it the same.
class SplashPass {
public:
    SplashPass(const std::shared_ptr<catalogue_store>& store)
        : store_(*store),
          ref_(store),
          p_(store->body.data()),
          end_(store->body.data() + store->body.size()),
          checked_(p_) {}

    bool read(sp_rsp& out) {
        if (store_.body.size() > simdjson::SIMDJSON_MAXSIZE_BYTES) return false;
        store_.records.reserve(store_.body.size() / kShortestJson<lt_ser> + 1);
        std::string_view ctrl, categories;
        bool haveSeries = false;
        if (!eat('{')) return false;
        skipWs();
        if (p_ < end_ && *p_ == '}') return false;  // members missing
        for (;;) {
            std::string_view key;
            if (!readKey(key)) return false;
            if (key == "back_ctrl" || key == "categories") {
                std::string_view& span = key == "back_ctrl" ? ctrl : categories;
                if (span.data()) return false;  // repeated
                skipWs();
                const char* start = p_;
                if (!skipValue(0)) return false;
                span = std::string_view(start, static_cast<std::size_t>(p_ - start));
            } else if (key == "serieses") {
                if (haveSeries) return false;
                haveSeries = true;
                if (!readSeriesList(out.serieses)) return false;
            } else if (!(skipWs(), skipValue(0))) {
                return false;
            }
            bool done;
            if (!next('}', done)) return false;
            if (done) break;
        }
        skipWs();
        if (p_ != end_ || !ctrl.data() || !categories.data() || !haveSeries) return false;
        // Two small members, read by the tree reading from copies of their own.
        return readSmall(ctrl, out.back_ctrl) && readSmall(categories, out.categories);
    }

private:
    static bool isWs(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    void skipWs() {
        while (p_ < end_ && isWs(*p_)) ++p_;
    }
    // After a member or an element: its comma, or the bracket that closes
    // the list (`done`); anything else fails.
    bool next(char close, bool& done) {
        skipWs();
        if (p_ >= end_) return false;
        done = *p_ == close;
        if (!done && *p_ != ',') return false;
        ++p_;
        return true;
    }
    bool eat(char c) {
        skipWs();
        if (p_ >= end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // Four hex digits at p, or -1.
    static long unit(const char* p) {
        long v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(p[i]);
            if (h < 0) return -1;
            v = v * 16 + h;
        }
        return v;
    }

    // Text outside strings is ASCII by the grammar; the text of strings is
    // checked to be UTF-8 a block at a time, just ahead of the reading, while
    // it is still in the cache. Blocks end where a character starts.
    [[gnu::noinline]] bool checkedTo(const char* p) {
        while (checked_ < p) {
            const char* last = checked_ + std::min<std::ptrdiff_t>(end_ - checked_, 64 * 1024);
            for (int back = 0; back < 3 && last < end_ && last > checked_ + 1 &&
                               (static_cast<unsigned char>(*last) & 0xC0) == 0x80;
                 ++back)
                --last;
            if (!simdjson::validate_utf8(checked_, static_cast<std::size_t>(last - checked_))) return false;
            checked_ = last;
        }
        return true;
    }

    // The first quote, backslash or control byte from p on (or end_).
    const char* toSpecial(const char* p) const {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('\\'), low = _mm_set1_epi8(0x1f);
        while (end_ - p >= 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, slash)),
                                             _mm_cmpeq_epi8(_mm_max_epu8(x, low), low));
            if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
            p += 16;
        }
#endif
        while (p < end_ && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
        return p;
    }

    // A string at p_: its text between the quotes, and whether it has escapes.
    // Escapes are checked as the parser checks them; a surrogate must be paired.
    // The position stays in a local until the end: this runs for every key
    // and value, and storing p_ back on each step showed in the profile.
    [[gnu::always_inline]] bool scanString(std::string_view& raw, bool& escaped) {
        const char* p = p_;
        if (p >= end_ || *p != '"') return false;
        const char* start = ++p;
        escaped = false;
        for (;;) {
            p = toSpecial(p);
            if (p >= end_ || (p > checked_ && !checkedTo(p))) return false;
            const char c = *p;
            if (c == '"') break;
            if (c != '\\') return false;  // a control byte
            escaped = true;
            if (end_ - p < 2) return false;
            const char e = p[1];
            if (e == 'u') {
                if (end_ - p < 6) return false;
                const long u = unit(p + 2);
                if (u < 0 || (u >= 0xDC00 && u <= 0xDFFF)) return false;
                p += 6;
                if (u >= 0xD800 && u <= 0xDBFF) {
                    if (end_ - p < 6 || p[0] != '\\' || p[1] != 'u') return false;
                    const long low = unit(p + 2);
                    if (low < 0xDC00 || low > 0xDFFF) return false;
                    p += 6;
                }
            } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                p += 2;
            } else {
                return false;
            }
        }
        raw = std::string_view(start, static_cast<std::size_t>(p - start));
        p_ = p + 1;
        return true;
    }

    // A checked string's text with its escapes undone.
    static std::string unescape(std::string_view raw) {
        std::string out;
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\') {
                out += raw[i];
                continue;
            }
            const char e = raw[++i];
            switch (e) {
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned long cp = static_cast<unsigned long>(unit(raw.data() + i + 1));
                    i += 4;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        const auto low = static_cast<unsigned long>(unit(raw.data() + i + 3));
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    }
                    if (cp < 0x80) {
                        out += static_cast<char>(cp);
                    } else if (cp < 0x800) {
                        out += static_cast<char>(0xC0 | (cp >> 6));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    } else if (cp < 0x10000) {
                        out += static_cast<char>(0xE0 | (cp >> 12));
                        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    } else {
                        out += static_cast<char>(0xF0 | (cp >> 18));
                        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    }
                    break;
                }
                default: out += e; break;  // " \ /
            }
        }
        return out;
    }

    // A key and its colon. A key with escapes is left to the tree reading.
    bool readKey(std::string_view& key) {
        skipWs();
        bool escaped;
        if (!scanString(key, escaped) || escaped) return false;
        return eat(':');
    }

    // A series' usual keys written plainly, with their colon, told by their
    // bytes alone; anything else goes through readKey.
    bool plainKey(std::string_view& key) {
        auto is = [&](std::string_view quoted) {
            if (static_cast<std::size_t>(end_ - p_) < quoted.size() || std::memcmp(p_, quoted.data(), quoted.size()))
                return false;
            key = quoted.substr(1, quoted.size() - 3);
            p_ += quoted.size();
            return true;
        };
        return is("\"id\":") || is("\"title\":") || is("\"portrait\":") || is("\"ctg\":");
    }

    bool readText(std::string_view& out) {
        bool escaped;
        std::string_view raw;
        if (!scanString(raw, escaped)) return false;
        out = escaped ? store_.text.keep(unescape(raw)) : raw;
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }
    // A number by JSON's grammar; `isFloat` when it has a fraction or exponent.
    bool scanNumber(std::string_view& token, bool& isFloat) {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ >= end_ || !digit(*p_)) return false;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        isFloat = false;
        if (p_ < end_ && *p_ == '.') {
            isFloat = true;
            ++p_;
            if (p_ >= end_ || !digit(*p_)) return false;
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            isFloat = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || !digit(*p_)) return false;
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        token = std::string_view(start, static_cast<std::size_t>(p_ - start));
        return true;
    }

    // As the tree reading takes an integer: 12 or 12.0, whole and below 2^53
    // when written as a float, within 64 bits when not.
    [[gnu::always_inline]] bool readInteger(std::int64_t& out) {
        // Most are plain and short: read as they are scanned.
        const bool negative = p_ < end_ && *p_ == '-';
        const char* lead = p_ + negative;
        const char* at = lead;
        std::uint64_t value = 0;
        while (at < end_ && digit(*at) && at - lead < 19) value = value * 10 + static_cast<unsigned>(*at++ - '0');
        const std::ptrdiff_t digits = at - lead;
        if (digits > 0 && digits <= 18 && !(*lead == '0' && digits > 1) &&
            (at == end_ || (*at != '.' && *at != 'e' && *at != 'E' && !digit(*at)))) {
            p_ = at;
            out = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
            return true;
        }
        std::string_view token;
        bool isFloat;
        if (!scanNumber(token, isFloat)) return false;
        const char* first = token.data();
        const char* last = first + token.size();
        if (!isFloat) return std::from_chars(first, last, out).ec == std::errc();
        double d;
        if (std::from_chars(first, last, d).ec != std::errc()) return false;
        if (!(std::fabs(d) < 0x1p53) || d != std::trunc(d)) return false;
        out = static_cast<std::int64_t>(d);
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    // Any value, checked and passed over. Deep nesting is left to the tree reading.
    bool skipValue(int depth) {
        if (p_ >= end_) return false;
        switch (*p_) {
            case '"': {
                std::string_view raw;
                bool escaped;
                return scanString(raw, escaped);
            }
            case '{':
            case '[': {
                const bool object = *p_ == '{';
                const char close = object ? '}' : ']';
                if (depth >= 64) return false;
                ++p_;
                skipWs();
                if (p_ < end_ && *p_ == close) return ++p_, true;
                for (;;) {
                    skipWs();
                    if (object) {
                        std::string_view key;
                        bool escaped;
                        if (!scanString(key, escaped) || !eat(':')) return false;
                        skipWs();
                    }
                    bool done;
                    if (!skipValue(depth + 1) || !next(close, done)) return false;
                    if (done) return true;
                }
            }
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: {
                std::string_view token;
                bool isFloat;
                return scanNumber(token, isFloat);
            }
        }
    }

    bool readSeries(lt_ser& out) {
        if (p_ >= end_ || *p_ != '{') return false;
        ++p_;
        enum : unsigned { kId = 1, kTitle = 2, kPortrait = 4, kCtg = 8 };
        unsigned seen = 0;
        skipWs();
        if (p_ < end_ && *p_ == '}') return false;  // fields missing
        for (;;) {
            std::string_view key;
            skipWs();
            if (!plainKey(key) && !readKey(key)) return false;
            skipWs();
            auto once = [&](unsigned bit) {
                if (seen & bit) return false;
                seen |= bit;
                return true;
            };
            bool ok;
            if (key == "title") {
                ok = once(kTitle) && readText(out.title);
            } else if (key == "portrait") {
                ok = once(kPortrait) && readText(out.portrait);
            } else if (key == "ctg") {
                ok = once(kCtg) && readInteger(out.ctg);
            } else if (key == "id") {
                ok = once(kId);
                if (ok && literal("null")) {
                    out.id.reset();
                } else if (ok) {
                    std::int64_t id;
                    ok = readInteger(id);
                    out.id = id;
                }
            } else {
                ok = skipValue(1);
            }
            bool done;
            if (!ok || !next('}', done)) return false;
            if (done) break;
        }
        if (!(seen & kId)) out.id.reset();
        return (seen & (kTitle | kPortrait | kCtg)) == (kTitle | kPortrait | kCtg);
    }

    bool readSeriesList(series_list& out) {
        auto& records = store_.records;
        const std::size_t first = records.size();
        if (!eat('[')) return false;
        skipWs();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
        } else {
            for (bool done = false; !done;) {
                skipWs();
                if (!readSeries(records.emplace_back()) || !next(']', done)) return false;
            }
        }
        out = series_list(ref_, first, records.size() - first);
        return true;
    }

    template <class T>
    bool readSmall(std::string_view text, T& out) {
        ReleaseLargeParser release{text.size()};
        std::string copy;
        copy.reserve(text.size() + simdjson::SIMDJSON_PADDING);
        copy.assign(text);
        element root;
        if (threadParser().parse(copy.data(), copy.size(), false).get(root)) return false;
        Reader r;
        r.bodyBytes = text.size();
        r.store = &store_;
        r.storeRef = ref_;
        return readValue(r, root, out);
    }

    catalogue_store& store_;
    std::shared_ptr<const catalogue_store> ref_;
    const char* p_;
    const char* end_;
    const char* checked_;  // UTF-8 up to here
};

Decoded<sp_rsp> decodeSplash(std::string body) {
    if (body.empty()) return CodingError{"not valid JSON: empty body"};
    try {
        auto store = std::make_shared<catalogue_store>();
        store->body = std::move(body);
        sp_rsp out;
        if (SplashPass(store).read(out)) return out;
        out = sp_rsp{};
        const std::string& text = store->body;
        return decodeBody<sp_rsp>(text, text.capacity() - text.size(), false, store);
    } catch (const std::bad_alloc&) {
        return CodingError{"not enough memory to read the answer"};
    } catch (const std::length_error&) {
        return CodingError{"not enough memory to read the answer"};
    }
}

}  // namespace

Decoded<sp_rsp> decode_sp_rsp(std::string&& body) { return decodeSplash(std::move(body)); }
Decoded<sp_rsp> decode_sp_rsp(std::string_view body, std::size_t) {
    std::string copy;
    copy.reserve(body.size() + kJsonReadAhead);
    copy.assign(body);
    return decodeSplash(std::move(copy));
}
Decoded<sp_rsp> decode_sp_rsp_by_tree(std::string_view body) {
    auto store = std::make_shared<catalogue_store>();
    store->body.reserve(body.size() + kJsonReadAhead);
    store->body.assign(body);
    const std::string& text = store->body;
    return decodeBody<sp_rsp>(text, text.capacity() - text.size(), false, store);
}
Decoded<ep_rs> decode_ep_rs(std::string_view body, std::size_t spare) { return decodeBody<ep_rs>(body, spare); }
Decoded<std::vector<lives_cat>> decode_lives_list(std::string_view body, std::size_t spare) {
    return decodeBody<std::vector<lives_cat>>(body, spare);
}
