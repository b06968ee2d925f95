/*
 * Implements the Cast v2 wire framing. encodeFrame wraps a Message in a CastMessage protobuf with
 * a string payload, behind a 4-byte big-endian length. FrameReader collects bytes through feed,
 * and next takes out one complete frame per call. next records an error for oversize, unparsable,
 * non-text or non-UTF-8 frames; while failed() reports true, both calls return at once.
 */
#include "platform/cast/frame.h"

#include "platform/cast/cast_channel.pb.h"

namespace zv::cast {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    while (i < s.size()) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int n;
        unsigned cp;
        // Starting the two-byte range at 0xC2 rejects C0 and C1, which can only encode overlong
        // ASCII.
        if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
        else return false;
        for (int k = 1; k <= n; ++k) {
            // A sequence cut off by the end of the string fails here.
            if (i + k >= s.size() || (p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

std::string encodeFrame(const Message& message) {
    proto::CastMessage m;
    m.set_protocol_version(proto::CastMessage::CASTV2_1_0);
    m.set_source_id(message.source);
    m.set_destination_id(message.destination);
    m.set_namespace_(message.ns);
    m.set_payload_type(proto::CastMessage::STRING);
    m.set_payload_utf8(message.payload);
    std::string body = m.SerializeAsString();
    // Example: a 300-byte body gives the prefix 00 00 01 2C.
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    frame.push_back(static_cast<char>((n >> 24) & 0xFF));
    frame.push_back(static_cast<char>((n >> 16) & 0xFF));
    frame.push_back(static_cast<char>((n >> 8) & 0xFF));
    frame.push_back(static_cast<char>(n & 0xFF));
    frame += body;
    return frame;
}

void FrameReader::feed(const char* data, std::size_t size) {
    if (failed() || size == 0) return;
    // Once every buffered byte has been consumed, the buffer is emptied before appending, so it
    // does not grow across frames.
    if (offset_ > 0 && offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    buffer_.append(data, size);
}

std::optional<Message> FrameReader::next() {
    if (failed()) return std::nullopt;
    const std::size_t have = buffer_.size() - offset_;
    if (have < 4) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + offset_);
    const std::uint32_t length = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                 (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    // An oversize length fails as soon as the header is read, without waiting to buffer the body
    // it claims.
    if (length > maxBody_) {
        error_ = "frame of " + std::to_string(length) + " bytes is over the limit";
        return std::nullopt;
    }
    if (have - 4 < length) return std::nullopt;

    proto::CastMessage m;
    // The partial parse plus our own check keeps protobuf from logging each bad frame.
    const bool parsed = m.ParsePartialFromArray(buffer_.data() + offset_ + 4, static_cast<int>(length)) &&
                        m.IsInitialized();
    // The frame is consumed even when it fails to parse, so the offset always stays on a frame
    // boundary.
    offset_ += 4 + length;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ > maxBody_) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    if (!parsed) {
        error_ = "frame is not a cast message";
        return std::nullopt;
    }
    if (m.payload_type() != proto::CastMessage::STRING || !m.has_payload_utf8()) {
        error_ = "frame carries no text payload";
        return std::nullopt;
    }
    if (!isUtf8(m.payload_utf8()) || !isUtf8(m.source_id()) || !isUtf8(m.destination_id()) ||
        !isUtf8(m.namespace_())) {
        error_ = "frame text is not UTF-8";
        return std::nullopt;
    }
    return Message{m.source_id(), m.destination_id(), m.namespace_(), m.payload_utf8()};
}

}  // namespace zv::cast
