// DNS-SD through a real Avahi daemon on a private system bus: the test
// receiver announces itself, the sender finds it and loses it again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/cast/fixture.h"

// Passed to posix_spawnp so each child inherits this process's environment, including
// DBUS_SYSTEM_BUS_ADDRESS once it is set before avahi-daemon starts.
extern char** environ;

namespace zv::cast {
namespace {

namespace fs = std::filesystem;

// Starts args[0], looked up on PATH, with its output in `log` (created or truncated, mode 0600);
// returns -1 when the spawn fails, and destroys the file actions either way.
pid_t spawn(const std::vector<std::string>& args, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Stderr becomes a copy of stdout, so both streams land in the one log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A missing or unreadable file gives an empty string, since the stream reads nothing.
std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls what another process does until `done`, within a bound for a loaded machine.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    // The steady clock keeps the bound in wall time even if the system clock is changed; `done` is
    // polled every 20 ms and checked before the deadline each round.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::usleep(20000);
    }
    return true;
}

// The cast fixture plus a private D-Bus system bus and avahi-daemon, started by startAvahi and
// stopped in TearDown.
class DnsSdTest : public CastFixture {
protected:
    void TearDown() override {
        // The receiver and cast context end before the daemon and bus they talk to are stopped.
        CastFixture::TearDown();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        // A pid of -1 means never started or already reaped, so only live children are sent
        // SIGTERM and waited for.
        for (pid_t pid : {avahi, bus})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        fs::remove_all(dir);
    }

    // Starts the private bus and the daemon; a reason to skip when the machine does not allow it.
    std::string startAvahi() {
        // Named after the process id, so concurrent runs get separate directories.
        dir = fs::temp_directory_path() / ("zv-avahi-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string socket = (dir / "bus").string();
        std::ofstream(dir / "bus.conf") << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=)" << socket << R"(</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/></policy>
</busconfig>)";
        // No loopback: Linux gives it no multicast. The first interface that has it serves.
        std::ofstream(dir / "avahi.conf") << "[server]\nuse-ipv6=no\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                                             "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        // Run with --nofork so the spawned pid is the daemon itself and TearDown's SIGTERM reaches
        // it.
        bus = spawn({"dbus-daemon", "--nofork", "--config-file=" + (dir / "bus.conf").string()}, dir / "bus.log");
        if (bus < 0) return "no dbus-daemon";
        // The socket file appearing is taken as the bus listening; otherwise the bus log is the
        // reason to skip.
        if (!waitUntil([&] { return fs::exists(socket); })) return "the private bus did not start: " + readAll(dir / "bus.log");
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
        // The daemon keeps its runtime files under /run/avahi-daemon, so the directory must exist
        // first.
        fs::create_directories("/run/avahi-daemon");
        avahi = spawn({"avahi-daemon", "--no-chroot", "--no-drop-root", "--no-rlimits", "-f", (dir / "avahi.conf").string()},
                      dir / "avahi.log");
        if (avahi < 0) return "no avahi-daemon";
        bool started = false, exited = false;
        // The wait's own result is not used: startup, exit and timeout are told apart by the two
        // flags afterwards.
        waitUntil([&] {
            started = readAll(dir / "avahi.log").find("Server startup complete") != std::string::npos;
            int status = 0;
            // Only checked before startup is seen; WNOHANG reaps an exited child without blocking,
            // which is why avahi is then set to -1.
            exited = !started && ::waitpid(avahi, &status, WNOHANG) == avahi;
            return started || exited;
        });
        if (started) return {};
        if (exited) {
            avahi = -1;
            return "avahi-daemon would not run here: " + readAll(dir / "avahi.log");
        }
        return "avahi-daemon did not start: " + readAll(dir / "avahi.log");
    }

    fs::path dir;
    pid_t bus = -1;
    pid_t avahi = -1;
};

TEST_F(DnsSdTest, AnAnnouncedReceiverIsFoundAndLost) {
    if (auto why = startAvahi(); !why.empty()) GTEST_SKIP() << why;

    // The fixture's receiver is created with announce off; this one announces itself, under a name
    // made unique by the process id.
    receiver.reset();
    receiver::Options options;
    options.friendlyName = "غرفة " + std::to_string(::getpid());
    receiver = std::make_unique<receiver::Receiver>(options);
    receiver->start();
    ASSERT_TRUE(pump([&] { return receiver->announced(); })) << readAll(dir / "avahi.log");

    // Empty settings instead of setUpContext's configured receiver, so the device must be found by
    // browsing.
    CastContext::setDiscoverySettings({});
    CastContext::setSharedInstance(CastOptions(DiscoveryCriteria(kDefaultMediaReceiverApplicationID)));
    auto found = [&] {
        // Matched by name and port, since other receivers on the network may also be listed.
        for (const Device& d : context()->devices())
            if (d.friendlyName == options.friendlyName && d.port == receiver->port()) return true;
        return false;
    };
    ASSERT_TRUE(pump(found)) << readAll(dir / "avahi.log");
    EXPECT_EQ(context()->castState(), CastStateNotConnected);

    // Stopping the receiver withdraws its announcement; the wait is until the context no longer
    // lists it.
    receiver->stop();
    ASSERT_TRUE(pump([&] { return !found(); }));
    // Other receivers on the network may still be listed; ours is not.
    if (context()->devices().empty()) EXPECT_EQ(context()->castState(), CastStateNoDevicesAvailable);
}

}  // namespace
}  // namespace zv::cast
