#include <gtest/gtest.h>

#include <optional>

#include "platform/http/http_client.h"

namespace {

using zv::http::decodeText;
using zv::http::formEncode;
using zv::http::Response;

TEST(FormEncode, FollowsTheUrlEncodedForm) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        std::string expected;
    } cases[] = {
        {{}, ""},
        {{{"", ""}}, "="},
        {{{"q", "مسلسل"}}, "q=%D9%85%D8%B3%D9%84%D8%B3%D9%84"},
        {{{"a b", "c  d "}}, "a+b=c++d+"},
        {{{"k", "&=+%/?#:;,@!$'()~[]\"<>`{}|\\^"}},
         "k=%26%3D%2B%25%2F%3F%23%3A%3B%2C%40%21%24%27%28%29%7E%5B%5D%22%3C%3E%60%7B%7D%7C%5C%5E"},
        {{{"AZaz09*-._", "*-._"}}, "AZaz09*-._=*-._"},
        {{{"c", std::string("\n\t\x7f\0\xff", 5)}}, "c=%0A%09%7F%00%FF"},
        {{{"a", "1"}, {"b", ""}, {"", "3"}}, "a=1&b=&=3"},
    };
    for (const auto& c : cases) EXPECT_EQ(formEncode(c.fields), c.expected);
}

Response withType(std::optional<std::string> contentType, std::string body = {}) {
    Response r;
    r.status = 200;
    r.headers.push_back({"Date", "Thu, 01 Jan 2026 00:00:00 GMT"});
    if (contentType) r.headers.push_back({"content-type", *contentType});
    r.body = std::move(body);
    return r;
}

TEST(ContentType, ValueAndCharset) {
    struct Case {
        std::optional<std::string> header;
        std::string charset;
    } cases[] = {
        {std::nullopt, ""},
        {"text/html", ""},
        {"text/html; charset=UTF-8", "utf-8"},
        {"text/plain;charset=\"ISO-8859-1\"", "iso-8859-1"},
        {"text/plain; format=flowed; CharSet=Windows-1252", "windows-1252"},
        {"text/plain; format=flowed", ""},
        {"text/plain; name=\"a;charset=x\"; charset=utf-8", "utf-8"},
        {"text/plain; name=\"q\\\"uote\"; charset=us-ascii", "us-ascii"},
        {"text/plain; broken; charset=latin1", "latin1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.value_or("(none)"));
        Response r = withType(c.header);
        EXPECT_EQ(r.contentType(), c.header.value_or(""));
        EXPECT_EQ(r.charset(), c.charset);
    }
}

TEST(DecodeText, ReadsTheDeclaredCharsetStrictly) {
    const std::optional<std::string> fails;
    struct Case {
        const char* what;
        std::optional<std::string> contentType;
        std::string body;
        std::optional<std::string> expected;
    } cases[] = {
        {"none declared, UTF-8", std::nullopt, "مسلسل ok", "مسلسل ok"},
        {"none declared, not UTF-8", std::nullopt, "caf\xE9", fails},
        {"no charset parameter", "application/json", "\xFF", fails},
        {"empty", "text/plain; charset=utf-8", "", ""},
        {"UTF-8 4-byte maximum", "text/plain; charset=utf-8", "\xF4\x8F\xBF\xBF \xEF\xBF\xBF",
         "\xF4\x8F\xBF\xBF \xEF\xBF\xBF"},
        {"UTF-8 NUL kept", "text/plain; charset=utf8", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"UTF-8 overlong 2-byte", "text/plain; charset=utf-8", "\xC0\xAF", fails},
        {"UTF-8 overlong 3-byte", "text/plain; charset=utf-8", "\xE0\x80\xAF", fails},
        {"UTF-8 overlong 4-byte", "text/plain; charset=utf-8", "\xF0\x8F\xBF\xBF", fails},
        {"UTF-8 surrogate", "text/plain; charset=utf-8", "\xED\xA0\x80", fails},
        {"UTF-8 above U+10FFFF", "text/plain; charset=utf-8", "\xF4\x90\x80\x80", fails},
        {"UTF-8 cut short", "text/plain; charset=utf-8", "ok \xD9", fails},
        {"UTF-8 lone continuation", "text/plain; charset=utf-8", "\x80", fails},
        {"UTF-8 bad continuation", "text/plain; charset=utf-8", "\xD9\x41", fails},
        {"ASCII", "text/plain; charset=US-ASCII", "plain", "plain"},
        {"ASCII with a high byte", "text/plain; charset=us-ascii", "caf\xE9", fails},
        {"latin1", "text/plain; charset=latin1", "caf\xE9", "café"},
        {"ISO-8859-1 C1 range", "text/plain; charset=iso-8859-1", "\x80\xFF", "\xC2\x80ÿ"},
        {"windows-1252", "text/plain; charset=windows-1252", "\x80 caf\xE9", "€ café"},
        {"windows-1252 unassigned byte", "text/plain; charset=windows-1252", "\x81", fails},
        {"windows-1256", "text/plain; charset=windows-1256", "\xC7", "ا"},
        {"unknown charset", "text/plain; charset=klingon", "plain", fails},
        {"iconv suffix smuggled in", "text/plain; charset=latin1//TRANSLIT", "plain", fails},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeText(withType(c.contentType, c.body)), c.expected);
    }
}

}  // namespace
