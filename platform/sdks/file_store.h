#pragma once
// Small JSON state files of the SDK layers (push topics and token, permission
// answers) under the data directory.
//
// Threads: any; no shared state.
#include <string>

#include <nlohmann/json.hpp>

namespace zv::sdks {

// Writes `contents` to `path` through a temporary file in the same folder,
// fsync and rename, so a crash leaves either the old or the new file. The file
// is readable by its owner only. On failure returns false and sets `error`.
bool writeFileAtomically(const std::string& path, const std::string& contents, std::string* error = nullptr);

// Reads a JSON object from `path`. A missing file gives an empty object. A file
// that cannot be read or is not a JSON object is moved aside to
// "<path>.unreadable-<time>" (one console line) and an empty object is returned.
nlohmann::json readJsonObjectFile(const std::string& path);

// "<dir>/<name>", or empty when `dir` is empty.
std::string fileInDirectory(const std::string& dir, const std::string& name);

}  // namespace zv::sdks
