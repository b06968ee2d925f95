/*
 * Converts the JSON payloads of the receiver and media namespaces to and from plain structures
 * with nlohmann::json. parsePayload limits size and nesting and yields only a top-level object;
 * the member readers then pull typed fields, and the status readers build ReceiverApplication
 * lists and a MediaStatus from them. mediaJson and mediaFromJson map MediaInformation to the LOAD
 * "media" object and back. Missing or mistyped fields become empty strings, zeros or absent
 * optionals rather than errors, and no state is kept between calls.
 */
#include "platform/cast/payload.h"

#include <cmath>

namespace zv::cast {

using nlohmann::json;

std::optional<json> parsePayload(std::string_view text) {
    // Text over 1 MiB is refused before any parsing work is done.
    if (text.size() > 1024 * 1024) return std::nullopt;
    struct TooDeep {};
    try {
        // The callback sees each parse event with its nesting depth and throws TooDeep once the
        // depth passes kMaxPayloadDepth, which stops the parse at once. The final true makes
        // malformed text throw a json::exception.
        json j = json::parse(
            text.begin(), text.end(),
            [](int depth, json::parse_event_t, json&) {
                if (depth > kMaxPayloadDepth) throw TooDeep{};
                return true;
            },
            true);
        // Arrays, strings and numbers at the top level are refused, so callers can always use find
        // on the result.
        if (!j.is_object()) return std::nullopt;
        return j;
    } catch (const TooDeep&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::string stringMember(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::optional<std::int64_t> integerMember(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    // A float counts as an integer only when it is whole, so 3.0 gives 3 while 12.5 gives nothing.
    if (it->is_number_float()) {
        double d = it->get<double>();
        // The 9e15 bound stays below 2^53, where every whole double is exact, so the cast keeps
        // the value unchanged.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> numberMember(const json& j, const char* key) {
    auto it = j.find(key);
    // Integers and floats are both accepted; infinities and NaN are refused.
    if (it == j.end() || !it->is_number()) return std::nullopt;
    double d = it->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::vector<ReceiverApplication> receiverApplications(const json& payload) {
    std::vector<ReceiverApplication> apps;
    auto status = payload.find("status");
    // A missing or non-object "status", or a missing "applications" array, gives an empty list
    // rather than an error.
    if (status == payload.end() || !status->is_object()) return apps;
    auto list = status->find("applications");
    if (list == status->end() || !list->is_array()) return apps;
    for (const json& a : *list) {
        if (!a.is_object()) continue;
        ReceiverApplication app{stringMember(a, "appId"), stringMember(a, "sessionId"), stringMember(a, "transportId"),
                                stringMember(a, "displayName")};
        // Non-object entries and entries whose appId is missing, empty or not a string are
        // dropped; other missing members stay empty.
        if (!app.appId.empty()) apps.push_back(std::move(app));
    }
    return apps;
}

json mediaJson(const MediaInformation& media) {
    // The URL travels as "contentId", and the stream type as its protocol name.
    json j = {{"contentId", media.contentURL},
              {"streamType", streamTypeName(media.streamType)},
              {"contentType", media.contentType}};
    if (media.metadata) {
        const MediaMetadata& m = *media.metadata;
        json meta = {{"metadataType", static_cast<int>(m.metadataType())}};
        if (auto t = m.stringForKey(kMetadataKeyTitle)) meta["title"] = *t;
        if (auto s = m.stringForKey(kMetadataKeySubtitle)) meta["subtitle"] = *s;
        // When metadata exists, "images" is always written, as an empty array if there are none.
        json images = json::array();
        for (const Image& image : m.images())
            images.push_back({{"url", image.url}, {"width", image.width}, {"height", image.height}});
        meta["images"] = images;
        j["metadata"] = meta;
    }
    return j;
}

MediaInformation mediaFromJson(const json& j) {
    MediaInformation media;
    media.contentURL = stringMember(j, "contentId");
    media.contentType = stringMember(j, "contentType");
    const std::string stream = stringMember(j, "streamType");
    // Any other value, or a missing member, maps to Unknown.
    media.streamType = stream == "NONE"       ? MediaStreamType::None
                       : stream == "BUFFERED" ? MediaStreamType::Buffered
                       : stream == "LIVE"     ? MediaStreamType::Live
                                              : MediaStreamType::Unknown;
    auto meta = j.find("metadata");
    if (meta != j.end() && meta->is_object()) {
        MediaMetadata m;
        // A present but non-string title still sets the key, to an empty string.
        if (meta->contains("title")) m.setString(stringMember(*meta, "title"), kMetadataKeyTitle);
        if (meta->contains("subtitle")) m.setString(stringMember(*meta, "subtitle"), kMetadataKeySubtitle);
        auto images = meta->find("images");
        if (images != meta->end() && images->is_array()) {
            for (const json& i : *images) {
                if (!i.is_object()) continue;
                // An image whose width or height is missing or not whole gets 0.
                m.addImage(Image{stringMember(i, "url"), static_cast<int>(integerMember(i, "width").value_or(0)),
                                 static_cast<int>(integerMember(i, "height").value_or(0))});
            }
        }
        // Metadata is set whenever the object exists, even if none of its keys were found.
        media.metadata = std::move(m);
    }
    return media;
}

std::optional<MediaStatus> mediaStatusFrom(const json& payload) {
    auto list = payload.find("status");
    // Only the first entry of a non-empty "status" array is read, and it must be an object.
    if (list == payload.end() || !list->is_array() || list->empty() || !(*list)[0].is_object()) return std::nullopt;
    const json& s = (*list)[0];
    MediaStatus status;
    // A missing session id reads as 0 and a missing time as 0 seconds.
    status.mediaSessionId = integerMember(s, "mediaSessionId").value_or(0);
    status.playerState = stringMember(s, "playerState");
    status.idleReason = stringMember(s, "idleReason");
    status.currentTime = numberMember(s, "currentTime").value_or(0);
    auto media = s.find("media");
    if (media != s.end() && media->is_object()) {
        status.media = mediaFromJson(*media);
        // Duration lives inside "media", so it stays absent when there is no media object.
        status.duration = numberMember(*media, "duration");
    }
    return status;
}

}  // namespace zv::cast
