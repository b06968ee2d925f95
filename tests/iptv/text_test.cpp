// Characters as a user counts them, and the hidden query of printed addresses.
#include <gtest/gtest.h>

#include "iptv/text.h"
#include "platform/sdks/mobile_ads.h"

namespace zv::app {
namespace {

TEST(IptvText, CharactersAreWhatTheUserSees) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"1234", 4},
        {"١٢٣٤", 4},                    // Arabic-Indic digits: 2 bytes each
        {"۱۲۳۴", 4},                    // Eastern Arabic-Indic
        {"1\u20E32\u20E33\u20E34\u20E3", 4},  // each digit with a combining keycap
        {"👍🏽12", 3},                   // an emoji with its skin tone is one
        {"12345", 5},
        {std::string("\xff\xfe"), 2},  // not UTF-8: its bytes
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(characterCount(text), count) << text;
}

TEST(IptvText, TheQueryOfAnAddressIsHiddenWhereverItIsPrinted) {
    const std::string address = "https://localhost:25463/get.php?username=u1&password=p2&type=m3u_plus";
    EXPECT_EQ(withQueryHidden("GET " + address + " failed; again " + address, address),
              "GET https://localhost:25463/get.php?(query hidden) failed; again "
              "https://localhost:25463/get.php?(query hidden)");
    EXPECT_EQ(withQueryHidden("Could not connect", address), "Could not connect");
    EXPECT_EQ(withQueryHidden("no query here", "https://x/y"), "no query here");
}

TEST(BannerCreative, OnlyAnObjectWithTwoWebAddressesIsACreative) {
    EXPECT_TRUE(sdks::parseCreative(R"({"image": "http://h/a.png", "click": "https://h/x", "extra": 1})"));
    const std::string refused[] = {
        "",
        "[]",
        R"({"image": "http://h/a.png"})",
        R"({"image": "file:///etc/passwd", "click": "https://h/x"})",
        R"({"image": 3, "click": "https://h/x"})",
        R"j({"image": "http://h/a.png", "click": "javascript:alert(1)"})j",
        R"({"image": "http://h/)" + std::string(sdks::kMaxCreativeAddress, 'a') + R"(", "click": "https://h/x"})",
        R"({"image": "http://h/a.png", "click": "https://h/x"})" + std::string(sdks::kMaxCreativeBytes, ' '),
        R"({"image": "http://h/a.png", "click": "https://h/x")",
    };
    for (const auto& body : refused) EXPECT_FALSE(sdks::parseCreative(body)) << body.substr(0, 80);
}

}  // namespace
}  // namespace zv::app
