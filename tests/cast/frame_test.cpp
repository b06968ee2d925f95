/*
 * Checks the cast transport's parsing pieces on their own: FrameReader rebuilding Messages from a
 * stream of length-prefixed frames, the payload JSON parser with its typed media-status view, and
 * the turning of configured receiver lists and DNS-SD records into Devices. The reader is driven
 * by feed() and then by next() until it yields nothing, with failed() and error() read afterwards.
 * The tests expect a reader failure to stick.
 */
#include "platform/cast/frame.h"

#include <gtest/gtest.h>

#include "platform/cast/cast_channel.pb.h"
#include "platform/cast/dnssd.h"
#include "platform/cast/payload.h"

namespace zv::cast {
namespace {

// Prepends a four-byte big-endian length, the layout the limit test assumes when it subtracts 4
// from encodeFrame's output; a 300-byte body gets the prefix bytes 00 00 01 2C.
std::string framed(const std::string& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string f{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
    return f + body;
}

// Serializes a CastMessage directly, so the payload type and payload field can be ones encodeFrame
// never writes; with binary set, utf8 is ignored and a two-byte binary payload is stored.
std::string rawMessage(proto::CastMessage::PayloadType type, const std::string& utf8, bool binary = false) {
    proto::CastMessage m;
    m.set_protocol_version(proto::CastMessage::CASTV2_1_0);
    m.set_source_id("receiver-0");
    m.set_destination_id("sender-0");
    m.set_namespace_(kNamespaceHeartbeat);
    m.set_payload_type(type);
    if (binary) m.set_payload_binary("\x01\x02");
    else m.set_payload_utf8(utf8);
    return m.SerializeAsString();
}

TEST(FrameReader, MessagesSurviveAnySplitOfTheStream) {
    const Message a{"sender-0", "receiver-0", kNamespaceReceiver, R"({"type":"LAUNCH","appId":"CC1AD845"})"};
    const Message b{"sender-0", "web-0", kNamespaceMedia, R"({"title":"قلعة الرمال"})"};
    const std::string stream = encodeFrame(a) + encodeFrame(b);
    // Chunks of 3 and 7 split frames inside the header and inside the body, chunks of 1 also split
    // the multi-byte title mid-character, and the last size feeds both frames at once.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
        FrameReader reader;
        std::vector<Message> got;
        for (std::size_t i = 0; i < stream.size(); i += chunk) {
            reader.feed(std::string_view(stream).substr(i, chunk));
            while (auto m = reader.next()) got.push_back(*m);
        }
        EXPECT_FALSE(reader.failed()) << reader.error();
        EXPECT_EQ(got, (std::vector<Message>{a, b})) << "chunk " << chunk;
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

// Each bad frame is followed by a valid PING in the same buffer, so a reader that skipped the bad
// frame and carried on would wrongly yield that PING.
TEST(FrameReader, BadFramesFailTheReaderForGood) {
    const std::string good = encodeFrame(Message{"a", "b", kNamespaceHeartbeat, R"({"type":"PING"})"});
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"length over the limit", std::string("\x00\x01\x00\x01", 4) + "x", "over the limit"},
        {"largest length", std::string("\xff\xff\xff\xff", 4), "over the limit"},
        {"not a cast message", framed(std::string("\x0a\xff\xff\xff\x0f", 5)), "not a cast message"},
        {"required fields missing", framed(std::string("\x08\x00", 2)), "not a cast message"},
        {"binary payload", framed(rawMessage(proto::CastMessage::BINARY, "", true)), "no text payload"},
        {"text that is not UTF-8", framed(rawMessage(proto::CastMessage::STRING, "\xc0\xaf")), "not UTF-8"},
        {"a surrogate in UTF-8", framed(rawMessage(proto::CastMessage::STRING, "\xed\xa0\x80")), "not UTF-8"},
    };
    for (const auto& c : cases) {
        FrameReader reader;
        reader.feed(c.bytes + good);
        EXPECT_FALSE(reader.next()) << c.what;
        EXPECT_TRUE(reader.failed()) << c.what;
        EXPECT_NE(reader.error().find(c.error), std::string::npos) << c.what << ": " << reader.error();
        // Nothing after a bad frame is trusted.
        EXPECT_FALSE(reader.next()) << c.what;
    }
}

TEST(FrameReader, AFrameAtTheLimitIsTakenAndOneByteMoreIsNot) {
    // A message with an empty payload measures the fixed cost of the other fields; overhead is
    // that body without the four-byte prefix.
    const std::string header = encodeFrame(Message{"a", "b", "n", ""});
    const std::size_t overhead = header.size() - 4;
    for (std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        // The payload's own length prefix grows by a byte past 127; find the size that fills the limit.
        std::string payload(kMaxFrameBody - overhead - 3 + extra, 'x');
        std::string frame = encodeFrame(Message{"a", "b", "n", payload});
        // These loops move the payload a byte at a time until the body is exactly kMaxFrameBody
        // plus extra, whichever way the first guess missed.
        while (frame.size() - 4 < kMaxFrameBody + extra) {
            payload.push_back('x');
            frame = encodeFrame(Message{"a", "b", "n", payload});
        }
        while (frame.size() - 4 > kMaxFrameBody + extra) {
            payload.pop_back();
            frame = encodeFrame(Message{"a", "b", "n", payload});
        }
        ASSERT_EQ(frame.size() - 4, kMaxFrameBody + extra);
        FrameReader reader;
        reader.feed(frame);
        auto m = reader.next();
        EXPECT_EQ(m.has_value(), extra == 0);
        EXPECT_EQ(reader.failed(), extra == 1);
    }
}

TEST(Payload, ParsingIsBoundedAndTyped) {
    EXPECT_TRUE(parsePayload(R"({"type":"PING"})"));
    EXPECT_FALSE(parsePayload("[1,2]"));
    EXPECT_FALSE(parsePayload(R"({"type":)"));
    EXPECT_FALSE(parsePayload(std::string(20, '[') + std::string(20, ']')));
    // Nests kMaxPayloadDepth plus 3 objects and closes every brace, so depth is the only fault;
    // for a limit of 8 that is one object plus 10 from the loop, closed by 11 braces.
    std::string deep = R"({"a":)";
    for (int i = 0; i < kMaxPayloadDepth + 2; ++i) deep += R"({"a":)";
    deep += "1" + std::string(kMaxPayloadDepth + 3, '}');
    EXPECT_FALSE(parsePayload(deep));
    EXPECT_FALSE(parsePayload(R"({"n":1e400})"));

    // Values of the wrong JSON type are dropped instead of failing the status: the numeric title
    // reads as empty, the string currentTime reads as 0, the bare 5 in images is skipped, and 3.0
    // still gives session id 3.
    auto status = parsePayload(R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":3.0,"playerState":"PAUSED",
        "currentTime":"12","media":{"contentId":"http://x/a.m3u8","duration":61.5,"streamType":"NONE",
        "metadata":{"metadataType":0,"title":7,"subtitle":"الحلقة 3","images":[{"url":"http://x/p.jpg","width":200,"height":285},5]}}}]})");
    ASSERT_TRUE(status);
    auto s = mediaStatusFrom(*status);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mediaSessionId, 3);
    EXPECT_EQ(s->playerState, "PAUSED");
    EXPECT_EQ(s->currentTime, 0);  // a string is no time
    EXPECT_EQ(s->duration, 61.5);
    ASSERT_TRUE(s->media && s->media->metadata);
    EXPECT_EQ(s->media->metadata->stringForKey(kMetadataKeyTitle), "");
    EXPECT_EQ(s->media->metadata->stringForKey(kMetadataKeySubtitle), "الحلقة 3");
    EXPECT_EQ(s->media->metadata->images(), (std::vector<Image>{{"http://x/p.jpg", 200, 285}}));
    EXPECT_FALSE(mediaStatusFrom(*parsePayload(R"({"status":[]})")));
}

TEST(Discovery, ConfiguredReceiversAndDnsSdRecords) {
    std::vector<std::string> rejected;
    // Entries are split on commas and trimmed; a name before @ becomes the friendly name while the
    // id stays host:port, an entry without a name uses host:port for both, an IPv6 host keeps its
    // brackets in the id only, and empty entries are skipped without being reported.
    auto devices = parseConfiguredReceivers(
        "127.0.0.1:8009, Living room@192.168.1.20:8010,[::1]:9000, nohost:, :80,host:0,host:65536, host:80x ,,", &rejected);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0], (Device{"127.0.0.1:8009", "127.0.0.1:8009", "127.0.0.1", 8009}));
    EXPECT_EQ(devices[1], (Device{"192.168.1.20:8010", "Living room", "192.168.1.20", 8010}));
    EXPECT_EQ(devices[2], (Device{"[::1]:9000", "[::1]:9000", "::1", 9000}));
    EXPECT_EQ(rejected, (std::vector<std::string>{"nohost:", ":80", "host:0", "host:65536", "host:80x"}));

    auto d = deviceFromRecord("Zorivel-1a2b", "127.0.0.1", 8009, {"id=1a2b", "fn=غرفة الجلوس", "md=x"});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->friendlyName, "غرفة الجلوس");
    EXPECT_EQ(d->id, "dnssd:Zorivel-1a2b");
    // An over-long fn is cut to 128 bytes and a name with a newline falls back to the instance
    // name, while a host with extra characters, port 0 or an empty instance name gives no device.
    EXPECT_EQ(deviceFromRecord("R", "127.0.0.1", 8009, {"fn=" + std::string(500, 'a')})->friendlyName.size(), 128u);
    EXPECT_EQ(deviceFromRecord("R", "127.0.0.1", 8009, {"fn=a\nb"})->friendlyName, "R");
    EXPECT_FALSE(deviceFromRecord("R", "127.0.0.1; rm", 8009, {}));
    EXPECT_FALSE(deviceFromRecord("R", "127.0.0.1", 0, {}));
    EXPECT_FALSE(deviceFromRecord("", "127.0.0.1", 8009, {}));
}

}  // namespace
}  // namespace zv::cast
