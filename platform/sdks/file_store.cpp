#include "platform/sdks/file_store.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::sdks {
namespace {

std::string errnoText(int err) { return std::strerror(err); }

bool fail(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + errnoText(err);
    return false;
}

void syncDirectoryOf(const std::string& path) {
    std::string dir = std::filesystem::path(path).parent_path().string();
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::string fileInDirectory(const std::string& dir, const std::string& name) {
    if (dir.empty()) return {};
    return (std::filesystem::path(dir) / name).string();
}

bool writeFileAtomically(const std::string& path, const std::string& contents, std::string* error) {
    std::string tmpl = path + ".tmp-XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return fail(error, "cannot create " + tmpl, errno);
    auto abandon = [&](const std::string& what, int err) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return fail(error, what, err);
    };
    if (::fchmod(fd, 0600) != 0) return abandon("cannot set the mode of " + tmpl, errno);
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon("cannot write " + tmpl, errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return abandon("cannot sync " + tmpl, errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return fail(error, "cannot close " + tmpl, err);
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return fail(error, "cannot replace " + path, err);
    }
    syncDirectoryOf(path);
    return true;
}

nlohmann::json readJsonObjectFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return nlohmann::json::object();
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::stringstream ss;
        ss << in.rdbuf();
        if (in.good() || in.eof()) {
            auto value = nlohmann::json::parse(ss.str(), nullptr, false);
            if (!value.is_discarded() && value.is_object()) return value;
        }
    }
    // Keep what we could not read for a person to look at; start afresh.
    std::string base = path + ".unreadable-" + std::to_string(std::time(nullptr));
    std::string target = base;
    for (int i = 1; std::filesystem::exists(target) && i < 100; ++i) target = base + "-" + std::to_string(i);
    if (::rename(path.c_str(), target.c_str()) == 0) {
        std::cerr << "cannot read " << path << "; kept as " << target << '\n';
    } else {
        std::cerr << "cannot read " << path << " (" << errnoText(errno) << "); starting empty\n";
    }
    return nlohmann::json::object();
}

}  // namespace zv::sdks
