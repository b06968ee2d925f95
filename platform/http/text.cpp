// Content-Type parsing, text decoding and the form encoder.
#include "platform/http/http_client.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace zv::http {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) lo = 0xA0;        // overlong
            else if (c == 0xED) hi = 0x9F;   // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) lo = 0x90;        // overlong
            else if (c == 0xF4) hi = 0x8F;   // above U+10FFFF
        } else {
            return false;  // continuation byte, C0/C1 overlong lead, or F5..FF
        }
        if (end - p <= extra) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= extra; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        p += extra + 1;
    }
    return true;
}

enum class Charset { kUtf8, kAscii, kIconv, kUnknown };

// Labels we accept, mapped to glibc's iconv names. A fixed list: the name
// comes from the server and must not reach iconv_open as is.
Charset lookupCharset(const std::string& label, const char** iconvName) {
    struct Entry {
        const char* label;
        Charset kind;
        const char* iconv;
    };
    static constexpr Entry kTable[] = {
        {"utf-8", Charset::kUtf8, nullptr},
        {"utf8", Charset::kUtf8, nullptr},
        {"unicode-1-1-utf-8", Charset::kUtf8, nullptr},
        {"us-ascii", Charset::kAscii, nullptr},
        {"ascii", Charset::kAscii, nullptr},
        {"ansi_x3.4-1968", Charset::kAscii, nullptr},
        {"iso-8859-1", Charset::kIconv, "ISO-8859-1"},
        {"iso8859-1", Charset::kIconv, "ISO-8859-1"},
        {"iso_8859-1", Charset::kIconv, "ISO-8859-1"},
        {"latin1", Charset::kIconv, "ISO-8859-1"},
        {"l1", Charset::kIconv, "ISO-8859-1"},
        {"windows-1252", Charset::kIconv, "WINDOWS-1252"},
        {"cp1252", Charset::kIconv, "WINDOWS-1252"},
        {"x-cp1252", Charset::kIconv, "WINDOWS-1252"},
        {"iso-8859-6", Charset::kIconv, "ISO-8859-6"},
        {"iso8859-6", Charset::kIconv, "ISO-8859-6"},
        {"iso_8859-6", Charset::kIconv, "ISO-8859-6"},
        {"arabic", Charset::kIconv, "ISO-8859-6"},
        {"windows-1256", Charset::kIconv, "WINDOWS-1256"},
        {"cp1256", Charset::kIconv, "WINDOWS-1256"},
    };
    for (const Entry& e : kTable) {
        if (label == e.label) {
            *iconvName = e.iconv;
            return e.kind;
        }
    }
    return Charset::kUnknown;
}

std::optional<std::string> iconvToUtf8(const char* from, const std::string& in) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t used = 0;
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = out.data() + used;
        std::size_t dstLeft = out.size() - used;
        std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ: not a character of the charset; EINVAL: cut short
        break;
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(used);
    return out;
}

}  // namespace

std::string Response::contentType() const {
    for (const auto& [name, value] : headers)
        if (equalsIgnoreCase(name, "Content-Type")) return value;
    return {};
}

std::string Response::charset() const {
    std::string type = contentType();
    std::string_view rest(type);
    std::size_t semi = rest.find(';');
    if (semi == std::string_view::npos) return {};
    rest.remove_prefix(semi + 1);
    // parameters: ; name=value or ; name="quoted \"value\""
    while (!rest.empty()) {
        std::size_t eq = rest.find('=');
        std::size_t nextSemi = rest.find(';');
        if (eq == std::string_view::npos || (nextSemi != std::string_view::npos && nextSemi < eq)) {
            if (nextSemi == std::string_view::npos) break;
            rest.remove_prefix(nextSemi + 1);  // a parameter without '='
            continue;
        }
        std::string_view name = trim(rest.substr(0, eq));
        rest.remove_prefix(eq + 1);
        while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
        std::string value;
        if (!rest.empty() && rest.front() == '"') {
            rest.remove_prefix(1);
            while (!rest.empty() && rest.front() != '"') {
                if (rest.front() == '\\' && rest.size() > 1) rest.remove_prefix(1);
                value += rest.front();
                rest.remove_prefix(1);
            }
            if (!rest.empty()) rest.remove_prefix(1);  // closing quote
            std::size_t n = rest.find(';');
            rest.remove_prefix(n == std::string_view::npos ? rest.size() : n + 1);
        } else {
            std::size_t n = rest.find(';');
            value = std::string(trim(rest.substr(0, n)));
            rest.remove_prefix(n == std::string_view::npos ? rest.size() : n + 1);
        }
        if (equalsIgnoreCase(name, "charset")) return lower(value);
    }
    return {};
}

std::optional<std::string> decodeText(const Response& response) {
    std::string label = response.charset();
    if (label.empty()) label = "utf-8";
    const char* iconvName = nullptr;
    switch (lookupCharset(label, &iconvName)) {
        case Charset::kUtf8:
            if (!isValidUtf8(response.body)) return std::nullopt;
            return response.body;
        case Charset::kAscii:
            for (unsigned char c : response.body)
                if (c >= 0x80) return std::nullopt;
            return response.body;
        case Charset::kIconv:
            return iconvToUtf8(iconvName, response.body);
        case Charset::kUnknown:
            break;
    }
    return std::nullopt;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto append = [](std::string& out, const std::string& s) {
        for (unsigned char c : s) {
            bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '*' || c == '-' || c == '.' || c == '_';
            if (keep) {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            }
        }
    };
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& [name, value] = fields[i];
        if (i > 0) out += '&';
        append(out, name);
        out += '=';
        append(out, value);
    }
    return out;
}

}  // namespace zv::http
