// Receivers as the configuration and DNS-SD records name them: the input is
// split at NUL bytes into the configured list, the instance name, the
// address and TXT strings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cast/cast.h"
#include "platform/cast/dnssd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) parts.emplace_back();
        else parts.back().push_back(static_cast<char>(data[i]));
    }
    std::vector<std::string> rejected;
    for (const auto& d : zv::cast::parseConfiguredReceivers(parts[0], &rejected))
        if (d.port < 1 || d.port > 65535 || d.host.empty()) __builtin_trap();
    if (parts.size() < 3) return 0;
    const int port = size > 2 ? (data[0] << 8 | data[1]) : 8009;
    std::vector<std::string> txt(parts.begin() + 3 < parts.end() ? parts.begin() + 3 : parts.end(), parts.end());
    if (auto d = zv::cast::deviceFromRecord(parts[1], parts[2], port, txt))
        if (d->friendlyName.size() > 128 || d->id.size() > 6 + 128) __builtin_trap();
    return 0;
}
