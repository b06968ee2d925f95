// A JSON payload as a receiver might send it, read as every kind of status.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/cast/payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto payload = zv::cast::parsePayload(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!payload) return 0;
    zv::cast::receiverApplications(*payload);
    if (auto status = zv::cast::mediaStatusFrom(*payload)) {
        if (status->media) zv::cast::mediaJson(*status->media).dump();
    }
    return 0;
}
