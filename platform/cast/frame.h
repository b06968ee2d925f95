#pragma once
// Cast v2 framing: a 4-byte big-endian length, then that many bytes of a
// serialised CastMessage. Both ends of the protocol use this code.
//
// Threads: any; no shared state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv::cast {

inline constexpr const char* kNamespaceConnection = "urn:x-cast:com.google.cast.tp.connection";
inline constexpr const char* kNamespaceHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
inline constexpr const char* kNamespaceReceiver = "urn:x-cast:com.google.cast.receiver";
inline constexpr const char* kNamespaceMedia = "urn:x-cast:com.google.cast.media";
inline constexpr const char* kReceiverId = "receiver-0";

// Receivers refuse frames over 64 KiB; we hold peers to the same.
inline constexpr std::size_t kMaxFrameBody = 64 * 1024;

// One message, reduced to what the protocol uses: only text payloads.
struct Message {
    std::string source;
    std::string destination;
    std::string ns;
    std::string payload;  // UTF-8 JSON
    bool operator==(const Message&) const = default;
};

// The whole frame (length prefix included) for `message`.
std::string encodeFrame(const Message& message);

// Takes bytes as they arrive and hands out whole messages. A length over
// kMaxFrameBody, a body that is not a CastMessage, a binary payload or text
// that is not UTF-8 puts the reader in the failed state for good: the
// connection is not to be trusted past that point.
class FrameReader {
public:
    explicit FrameReader(std::size_t maxBody = kMaxFrameBody) : maxBody_(maxBody) {}
    void feed(const char* data, std::size_t size);
    void feed(std::string_view bytes) { feed(bytes.data(), bytes.size()); }
    // The next whole message, if any.
    std::optional<Message> next();
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Bytes held for a frame still incomplete.
    std::size_t buffered() const { return buffer_.size() - offset_; }

private:
    std::size_t maxBody_;
    std::string buffer_;
    std::size_t offset_ = 0;
    std::string error_;
};

}  // namespace zv::cast
