// The zorivel-service executable, run as a process the way scripts run it.
#include "tools/service/service.h"

#include "config/config.h"
#include "tests/service/service_support.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace zv::service::test {
namespace {

using json = nlohmann::json;

class Process {
public:
    explicit Process(std::vector<std::string> args) {
        args.insert(args.begin(), ZV_SERVICE_BINARY);
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    }
    ~Process() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // The first line of standard output, waiting at most 20 s for it.
    std::string firstLine() {
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 20'000) <= 0 || read(out_, &c, 1) != 1) break;
            line += c;
        }
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }

    std::string errors() {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(err_, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        return text;
    }

    // Exit status after the signal (or after it exits by itself, with signal 0).
    int finish(int signal = 0) {
        if (signal) kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

// The port of the ready line, or -1 when the line is not exactly that.
int portOf(const std::string& line) {
    const std::string prefix = "zorivel-service listening on http://127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) return -1;
    const std::string digits = line.substr(prefix.size());
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

TEST(ServiceExecutable, ServesWithTheSwitchesOfItsFlags) {
    TempDir media;
    writeFile(media.path() / "live.m3u8", "#EXTM3U\n{base}/media/a.ts\n");
    Process service({"--port", "0", "--api-key", kKey, "--back", "false", "--host-value",
                     "http://h.test", "--media", media.path().string(), "--fault-path", "/ios/ip",
                     "--status=503", "--times", "1"});
    const std::string line = service.firstLine();
    const int port = portOf(line);
    ASSERT_GT(port, 0) << line;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10);
    const httplib::Headers key = {{"api-key", kKey}};

    auto splash = c.Post("/ios/splash", key, "app_version=4", "application/x-www-form-urlencoded");
    ASSERT_TRUE(splash);
    json expected = fixture("catalogue.json", base);
    expected["back_ctrl"]["back"] = false;
    EXPECT_EQ(json::parse(splash->body), expected);

    auto host = c.Get("/rtdb/host.json");
    ASSERT_TRUE(host);
    EXPECT_EQ(json::parse(host->body), "http://h.test");

    auto live = c.Get("/ios/live/mo.m3u8?link=ofoq");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->body, "#EXTM3U\n" + base + "/media/a.ts\n");

    auto faulty = c.Get("/ios/ip", key);
    ASSERT_TRUE(faulty);
    EXPECT_EQ(faulty->status, 503);
    auto healthy = c.Get("/ios/ip", key);
    ASSERT_TRUE(healthy);
    EXPECT_EQ(healthy->status, 200);

    auto set = c.Post("/_control", R"({"path": "/ios/live", "drop": true})", "application/json");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    EXPECT_FALSE(c.Get("/ios/live", key));

    EXPECT_EQ(service.finish(SIGTERM), 0);
}

TEST(ServiceExecutable, RejectsBadCommandLines) {
    const std::vector<std::vector<std::string>> cases = {
        {"--api-key", ""},
        {"--config", "/nonexistent/zorivel.toml"},
        {"--api-key", kKey, "--port", "70000"},
        {"--api-key", kKey, "--port", "12ab"},
        {"--api-key", kKey, "--back", "yes"},
        {"--api-key", kKey, "--status", "42"},
        {"--api-key", kKey, "--delay-ms", "-5"},
        {"--api-key", kKey, "--frobnicate"},
        {"--api-key", kKey, "--port"},
    };
    for (const auto& args : cases) {
        Process service(args);
        EXPECT_EQ(service.finish(), 2) << args.back();
        EXPECT_NE(service.errors().find("usage:"), std::string::npos) << args.back();
    }
    Process help({"--help"});
    EXPECT_NE(help.firstLine().find("usage:"), std::string::npos);
    EXPECT_EQ(help.finish(), 0);
}

TEST(ServiceExecutable, TakesTheKeyFromTheConfiguration) {
    TempDir dir;
    const std::string fileKey = "0123abcd-0123456789ab";
    writeFile(dir.path() / "deploy.toml", "api_key = \"" + fileKey + "\"\n");
    struct Case {
        std::vector<std::string> args;
        std::string accepted;
    };
    const std::vector<Case> cases = {
        {{"--port", "0"}, zv::config().api_key},
        {{"--port", "0", "--config", (dir.path() / "deploy.toml").string()}, fileKey},
    };
    for (const Case& c : cases) {
        Process service(c.args);
        const int port = portOf(service.firstLine());
        ASSERT_GT(port, 0) << service.errors();
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(10);
        auto accepted = client.Get("/ios/ip", {{"api-key", c.accepted}});
        ASSERT_TRUE(accepted);
        EXPECT_EQ(accepted->status, 200) << c.args.back();
        auto refused = client.Get("/ios/ip", {{"api-key", kKey}});
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401) << c.args.back();
        EXPECT_EQ(service.finish(SIGTERM), 0);
    }
}

TEST(ServiceExecutable, FailsOnATakenPort) {
    Options options;
    options.api_key = kKey;
    Server holder(options);
    holder.start();
    Process service({"--api-key", kKey, "--port", std::to_string(holder.port())});
    EXPECT_EQ(service.finish(), 1);
    EXPECT_NE(service.errors().find(std::to_string(holder.port())), std::string::npos);
}

}  // namespace
}  // namespace zv::service::test
