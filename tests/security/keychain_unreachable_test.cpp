// With no session bus to talk to, the keychain must fail at once, say so in
// one console line per operation, and never print the secret. Runs in a
// process of its own: the bus address is read when the first connection is
// made, so it cannot change under a process that already has one.
#include "platform/security/keychain.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Collects what is written to file descriptor 2.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(2);
        ::dup2(::fileno(file_), 2);
    }
    std::string finish() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        std::string text;
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
        std::fclose(file_);
        return text;
    }

private:
    FILE* file_ = nullptr;
    int saved_ = -1;
};

// With no bus address, GIO would look for a bus elsewhere and may spawn
// dbus-launch (which can start a bus or wait). A stand-in dbus-launch on PATH
// records whether that was tried.
class NoAutolaunch {
public:
    NoAutolaunch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zv-nobus-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::create_directory(dir_ / "runtime");
        std::ofstream(dir_ / "dbus-launch") << "#!/bin/sh\ntouch '" << (dir_ / "launched").string() << "'\nexit 1\n";
        std::filesystem::permissions(dir_ / "dbus-launch", std::filesystem::perms::owner_all);
        ::setenv("PATH", (dir_.string() + ":" + std::getenv("PATH")).c_str(), 1);
        ::setenv("DISPLAY", ":97", 1);
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
    }
    ~NoAutolaunch() { std::filesystem::remove_all(dir_); }
    bool tried() const { return std::filesystem::exists(dir_ / "launched"); }

private:
    std::filesystem::path dir_;
};

TEST(KeychainWithoutBus, WritesFailReadsGiveNothingOneLineEach) {
    struct Case {
        const char* name;
        const char* address;  // nullptr: variable not set
    };
    const Case cases[] = {
        {"no bus address", nullptr},
        {"empty bus address", ""},
        {"nothing listening", "unix:path=/nonexistent/zorivel-bus"},
    };
    NoAutolaunch autolaunch;
    const std::string secret = "s3cret-ZQ81";
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        if (tc.address)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", tc.address, 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

        zv::Keychain kc("zorivel-test-unreachable");
        StderrCapture capture;
        bool stored = kc.set("login_pass", secret);
        auto read = kc.get("login_pass");
        std::string out = capture.finish();

        EXPECT_FALSE(stored);
        EXPECT_EQ(read, std::nullopt);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
        EXPECT_NE(out.find("login_pass"), std::string::npos) << out;
        EXPECT_EQ(out.find(secret), std::string::npos) << "the secret reached the console";
        EXPECT_FALSE(autolaunch.tried()) << "a bus was looked for without an address";
    }
}

TEST(KeychainWithoutBus, RemoveCannotConfirmTheItemIsGone) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorivel-bus", 1);
    zv::Keychain kc("zorivel-test-unreachable");
    StderrCapture capture;
    bool removed = kc.remove("lock_code");
    std::string out = capture.finish();
    EXPECT_FALSE(removed);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

}  // namespace
