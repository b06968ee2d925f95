// The ad endpoint's answer that a banner reads: whatever it holds, the
// reader answers or refuses, and what it accepts is two web addresses.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sdks/mobile_ads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto creative = zv::sdks::parseCreative(body);
    if (!creative) return 0;
    for (const std::string& address : {creative->image, creative->click}) {
        const bool web = address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
        if (!web || address.size() > zv::sdks::kMaxCreativeAddress) std::abort();
    }
    if (size > zv::sdks::kMaxCreativeBytes) std::abort();
    return 0;
}
