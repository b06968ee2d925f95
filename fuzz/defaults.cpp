// The user-defaults file as found on disk: opened from a file of the fuzzer's
// bytes, then every value read back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/foundation/user_defaults.h"

namespace {
std::filesystem::path dir;
std::ostringstream quiet;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/zv-fuzz-defaults-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir = pattern;
    std::cerr.rdbuf(quiet.rdbuf());  // an unreadable file is reported on the console
    std::atexit([] { std::filesystem::remove_all(dir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::filesystem::path file = dir / "defaults.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    zv::UserDefaults defaults;
    defaults.open(file.string());
    for (const auto& [key, value] : defaults.snapshot()) {
        auto again = defaults.objectForKey(key);
        if (!again || !(*again == value)) std::abort();
    }
    // Files moved aside as unreadable pile up otherwise.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
    quiet.str({});
    return 0;
}
