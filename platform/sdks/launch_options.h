#pragma once
// Threads: any; no shared state.
#include <map>
#include <optional>
#include <string>

namespace zv::sdks {

// The launch options the platform hands to the application at start-up
// (key -> value); absent when the platform gives none.
using LaunchOptions = std::map<std::string, std::string>;

// For the call log: "none", or the option keys ("[a,b]"); values are left out.
std::string describeLaunchOptions(const std::optional<LaunchOptions>& options);

}  // namespace zv::sdks
