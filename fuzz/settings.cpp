// The stored settings record: whatever reads must write back and read again
// to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/settings_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto loaded = decode_settings(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!loaded) {
        if (loaded.error().message.empty()) std::abort();
        return 0;
    }
    settings_model settings = loaded->settings;
    settings.login_pass.clear();  // the secrets are never written into the record
    settings.lock_code.clear();
    auto stored = encode_settings(settings);
    if (!stored) std::abort();  // text that read as JSON is valid UTF-8
    auto again = decode_settings(*stored);
    if (!again || again->settings != settings || again->legacy_secrets()) std::abort();
    return 0;
}
