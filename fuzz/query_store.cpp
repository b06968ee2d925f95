// The file zorivel-service keeps its stored contact messages in: whatever it
// holds, decoding answers or refuses, and what it accepts reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/service/query_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > zv::service::QueryStore::kMaxFileBytes) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = zv::service::QueryStore::decode(text);
    if (!decoded) return 0;
    auto again = zv::service::QueryStore::decode(zv::service::QueryStore::encode(*decoded));
    if (!again || *again != *decoded) std::abort();
    return 0;
}
