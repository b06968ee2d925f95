// A configuration file given with --config: applied over the built-in values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zv::Config config = zv::Config::builtin();
    try {
        config.overrideFrom(std::string(reinterpret_cast<const char*>(data), size), "fuzz.toml");
    } catch (const zv::ConfigError&) {
    }
    return 0;
}
