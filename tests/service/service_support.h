#pragma once
// Helpers of the service tests: a temporary folder, file writing and the
// fixtures as the service should serve them.
#include "tools/service/service.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace zv::service::test {

inline constexpr const char* kKey = "5e3c9a1f-0b7d4e2a8c61";

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zv-service-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

inline void replaceBase(nlohmann::json& value, const std::string& base) {
    if (value.is_string()) {
        std::string& text = value.get_ref<std::string&>();
        for (size_t at = text.find("{base}"); at != std::string::npos; at = text.find("{base}", at))
            text.replace(at, 6, base);
    } else if (value.is_structured()) {
        for (auto& element : value) replaceBase(element, base);
    }
}

// A fixture file; with `base`, "{base}" replaced as the service does.
inline nlohmann::json fixture(const std::string& name, const std::string& base = {}) {
    std::ifstream in(defaultFixturesDir() / name, std::ios::binary);
    nlohmann::json value = nlohmann::json::parse(in);
    if (!base.empty()) replaceBase(value, base);
    return value;
}

}  // namespace zv::service::test
