/*
 * Checks two console-output helpers against tables of inputs and expected outputs. consoleText
 * keeps printable ASCII and UTF-8 as they are, and turns control bytes, C1 controls and bytes that
 * are not valid UTF-8 into visible escapes. consoleAddress does the same and also replaces
 * everything after a query or fragment marker with asterisks.
 */
#include "platform/foundation/console.h"

#include <gtest/gtest.h>

namespace {

TEST(Console, ControlCharactersAreEscaped) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"http://h/a.m3u8", "http://h/a.m3u8"},
        {"مسلسل رمضان", "مسلسل رمضان"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"csi \xc2\x9b" "31m", "csi \\u009b31m"},     // C1 control in UTF-8
        {"raw \x9b" "31m", "raw \\x9b31m"},           // a lone C1 byte
        {"cut \xe2\x82", "cut \\xe2\\x82"},           // not UTF-8
        {"a\\x1b", "a\\\\x1b"},                       // no forged escapes
    };
    // Each row is traced with its input, so a failure names the row. The last row shows that a
    // literal backslash is doubled, so input that already looks like an escape cannot pass for
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(zv::consoleText(c.in), c.out);
    }
}

TEST(Console, AddressesHaveTheirQueryMasked) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"https://cdn.test/live/a.m3u8?token=s3cr3t&exp=1", "https://cdn.test/live/a.m3u8?***"},
        {"https://cdn.test/a.m3u8#t=s3cr3t", "https://cdn.test/a.m3u8#***"},
        {"https://cdn.test/a.m3u8", "https://cdn.test/a.m3u8"},
        {"http://h/a\x1b[2J?k=v", "http://h/a\\x1b[2J?***"},
        {"", ""},
    };
    // Control bytes are escaped before the query is masked, as the fourth row shows. An empty
    // address comes back empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(zv::consoleAddress(c.in), c.out);
    }
}

}  // namespace
