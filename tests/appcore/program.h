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
// there; returns its process id.
inline pid_t startZorivel(const std::vector<std::string>& args, const fs::path& dir) {
    const fs::path outFile = dir / "stdout.txt";
    const fs::path errFile = dir / "stderr.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "xdg-data").c_str(), 1);
        // Never a window, whatever desktop the tests run from.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) ::unsetenv(name);
        std::vector<char*> argv;
        std::string program = ZORIVEL_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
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
