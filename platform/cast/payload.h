#pragma once
// The JSON payloads of the receiver and media namespaces: what the sender
// writes and what it reads back. Reading is bounded: the frame limit caps the
// size, and nesting deeper than kMaxPayloadDepth is refused.
//
// Threads: any; no shared state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cast/cast.h"

namespace zv::cast {

inline constexpr int kMaxPayloadDepth = 16;

// The payload as a JSON object, or none (bad JSON, too deep, not an object).
std::optional<nlohmann::json> parsePayload(std::string_view text);

// A string or integer member, if present and of that type.
std::string stringMember(const nlohmann::json& j, const char* key);
std::optional<std::int64_t> integerMember(const nlohmann::json& j, const char* key);
std::optional<double> numberMember(const nlohmann::json& j, const char* key);

struct ReceiverApplication {
    std::string appId;
    std::string sessionId;
    std::string transportId;
    std::string displayName;
};
// The applications of a RECEIVER_STATUS payload (those lacking an id are
// left out).
std::vector<ReceiverApplication> receiverApplications(const nlohmann::json& payload);

// The first entry of a MEDIA_STATUS payload's "status", if any.
std::optional<MediaStatus> mediaStatusFrom(const nlohmann::json& payload);

// The "media" object of LOAD for `media`.
nlohmann::json mediaJson(const MediaInformation& media);
// MediaInformation back from such an object (what a status reports).
MediaInformation mediaFromJson(const nlohmann::json& j);

}  // namespace zv::cast
