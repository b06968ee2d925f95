// The frame reader and the payload reader on bytes from a receiver, fed in
// the chunk sizes the input's first byte picks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/cast/frame.h"
#include "platform/cast/payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    zv::cast::FrameReader reader(4096);
    for (std::size_t i = 0; i < bytes.size() && !reader.failed(); i += chunk) {
        reader.feed(bytes.substr(i, chunk));
        while (auto m = reader.next()) {
            if (auto payload = zv::cast::parsePayload(m->payload)) {
                zv::cast::receiverApplications(*payload);
                zv::cast::mediaStatusFrom(*payload);
            }
        }
        // Never more than one frame and one chunk held.
        if (reader.buffered() > 4 + 4096 + chunk) __builtin_trap();
    }
    return 0;
}
