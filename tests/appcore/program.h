#pragma once
// Runs the real zorivel program in a folder of its own, with its output in
// files there.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "tests/appcore/support.h"
#include "tools/service/service.h"

namespace zv::appcore_test {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// A configuration that points the program at a zorivel-service.
inline void writeProgramConfig(const fs::path& file, const std::string& base, const std::string& keychainService) {
    writeText(file, "default_base_url = \"" + base + "\"\n" + "database_url = \"" + base + "/rtdb\"\n" +
                        "trailer_host = \"" + base + "/trailer/embed/\"\n" +
                        "keychain_service = \"" + keychainService + "\"\n");
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts zorivel with `args` in the folder `dir`, its output going to files
// there; returns its process id. Everything the child needs is built before
// the fork: the test process has threads (the service, a receiver), and a
// lock one of them held at the fork (the allocator's, say) would never be
// released in the child.
inline pid_t startZorivel(const std::vector<std::string>& args, const fs::path& dir) {
    const std::string outFile = (dir / "stdout.txt").string();
    const std::string errFile = (dir / "stderr.txt").string();
    const std::string folder = dir.string();
    std::string program = ZORIVEL_BINARY;
    std::vector<std::string> copies = args;
    std::vector<char*> argv{program.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The environment, with the program's own folders, and never a window
    // whatever desktop the tests run from.
    std::vector<std::string> env{"XDG_CACHE_HOME=" + (dir / "cache").string(),
                                 "XDG_DATA_HOME=" + (dir / "xdg-data").string()};
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool dropped = false;
        for (std::string_view name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
            dropped = dropped || (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=');
        if (!dropped) env.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Runs zorivel with `args` in the folder `dir`; its output goes to files there.
inline Outcome runZorivel(const std::vector<std::string>& args, const fs::path& dir) {
    const fs::path outFile = dir / "stdout.txt";
    const fs::path errFile = dir / "stderr.txt";
    pid_t pid = startZorivel(args, dir);
    Outcome outcome;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    outcome.out = readText(outFile);
    outcome.err = readText(errFile);
    return outcome;
}

// The program against a zorivel-service of the test's own, in a folder of
// its own.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        service::Options options;
        options.api_key = Config::builtin().api_key;
        server = std::make_unique<service::Server>(options);
        server->start();
        writeProgramConfig(dir.path() / "zorivel.toml", server->baseUrl(), "zorivel-appcore-program-test");
    }
    std::vector<std::string> headless(const fs::path& script) const {
        return {"--headless", "--config", (dir.path() / "zorivel.toml").string(), "--data-dir",
                (dir.path() / "data").string(), "--script", script.string()};
    }

    TempDir dir;
    std::unique_ptr<service::Server> server;
};

}  // namespace zv::appcore_test
