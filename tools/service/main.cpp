// zorivel-service: serves the fixtures on 127.0.0.1 until SIGINT or SIGTERM.
#include "tools/service/service.h"

#include "config/config.h"

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Printed in full after every usage error and on --help. The branches in main are what actually
// accepts these options.
constexpr const char* kUsage =
    "usage: zorivel-service [options]\n"
    "  --port N            port on 127.0.0.1 (default 8787, 0: any free port)\n"
    "  --api-key KEY       value the web API requires in the \"api-key\" header\n"
    "                      (default: api_key of the configuration)\n"
    "  --config FILE       configuration that overrides the built-in one\n"
    "  --host-value S      the realtime database's \"host\" (default: null)\n"
    "  --back true|false   replaces back_ctrl.back of the splash answer\n"
    "  --fixtures DIR      catalogue.json, episodes.json, links.json, live.json\n"
    "  --media DIR         files of /media/NAME (and /images/NAME from DIR/images)\n"
    "  --database FILE     where the database keeps \"VIPqueries\"\n"
    "                      (default: $XDG_DATA_HOME/zorivel-service/database.json)\n"
    "The operator's database key, which reads and overwrites \"VIPqueries\", comes\n"
    "from $ZORIVEL_OPERATOR_KEY (unset: nobody may).\n"
    "  --playlist-port N   also serve the sign-in's playlist (/get.php) over TLS on\n"
    "                      this port (0: any free port); it accepts demo_user and\n"
    "                      demo_pass of the configuration\n"
    "  --tls DIR           server.pem and server.key of the playlist (default MEDIA/tls)\n"
    "fault of every path (or of --fault-path P only):\n"
    "  --delay-ms N        wait N ms before answering\n"
    "  --status N          answer with this status\n"
    "  --body S            answer with this body\n"
    "  --drop              close the connection without answering\n"
    "  --times N           only for the next N requests\n"
    "Faults and switches can also be changed at run time: POST /_control.\n";

// Exit status 2 marks command-line and configuration errors. It is distinct from 1, when the
// server cannot start, and 0 after a normal stop.
int usageError(const std::string& message) {
    std::cerr << "zorivel-service: " << message << "\n" << kUsage;
    return 2;
}

// Accepts only a whole decimal int. "42" gives 42, while "42x", "+5", "" or a value beyond int
// range give nothing: from_chars must use every character and report no error.
std::optional<int> toInt(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    zv::service::Options options;
    // The service's own default port, replaced by --port.
    options.port = 8787;
    std::optional<zv::service::Fault> fault;
    // Faults from the command line apply to every path unless --fault-path names one; a named path
    // must equal the request path exactly.
    std::string faultPath = zv::service::kAllPaths;
    std::optional<std::string> configFile;

    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        std::optional<std::string> inlineValue;
        // Only arguments starting with "--" are split at the first '=': "--port=0" becomes flag
        // "--port" with value "0". "-h" and separate values are left whole.
        if (auto eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = flag.substr(eq + 1);
            flag.resize(eq);
        }
        if (flag == "--help" || flag == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // --drop is the only flag that takes no value, so it is handled before a value is read.
        if (flag == "--drop") {
            if (!fault) fault.emplace();
            fault->drop = true;
            continue;
        }
        // The value is the inline part if there is one, otherwise the next argument, which is then
        // skipped. A value-taking flag at the end of the line is an error.
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return usageError(flag + " needs a value");
        }
        // Range-checked conversion of the current value: number(0, 65535) gives nothing for
        // "70000" or "80a".
        auto number = [&](int min, int max) -> std::optional<int> {
            auto n = toInt(value);
            if (n && *n >= min && *n <= max) return n;
            return std::nullopt;
        };

        if (flag == "--port") {
            auto n = number(0, 65535);
            if (!n) return usageError("--port takes 0 to 65535");
            options.port = *n;
        } else if (flag == "--api-key") {
            if (value.empty()) return usageError("--api-key must not be empty");
            options.api_key = value;
        } else if (flag == "--config") {
            configFile = value;
        } else if (flag == "--host-value") {
            options.host_value = value;
        } else if (flag == "--back") {
            if (value != "true" && value != "false") return usageError("--back takes true or false");
            options.back = value == "true";
        } else if (flag == "--fixtures") {
            options.fixtures_dir = value;
        } else if (flag == "--media") {
            options.media_dir = value;
        } else if (flag == "--database") {
            if (value.empty()) return usageError("--database needs a file");
            options.database_file = value;
        } else if (flag == "--playlist-port") {
            auto n = number(0, 65535);
            if (!n) return usageError("--playlist-port takes 0 to 65535");
            options.playlist_port = *n;
        } else if (flag == "--tls") {
            options.tls_dir = value;
        } else if (flag == "--fault-path") {
            faultPath = value;
        } else if (flag == "--delay-ms") {
            // At most one hour.
            auto n = number(0, 3'600'000);
            if (!n) return usageError("--delay-ms takes a number of milliseconds");
            if (!fault) fault.emplace();
            fault->delay_ms = *n;
        } else if (flag == "--status") {
            auto n = number(100, 599);
            if (!n) return usageError("--status takes 100 to 599");
            if (!fault) fault.emplace();
            fault->status = *n;
        } else if (flag == "--body") {
            if (!fault) fault.emplace();
            fault->body = value;
        } else if (flag == "--times") {
            // Starts at 1. In the server, a fault whose times is 0 stays until cleared, and a
            // positive times is counted down by one per request.
            auto n = number(1, 1'000'000'000);
            if (!n) return usageError("--times takes a positive number");
            if (!fault) fault.emplace();
            fault->times = *n;
        } else {
            return usageError("unknown option " + flag);
        }
    }
    {
        // Read after every flag, so --api-key wins over the configuration's api_key wherever it
        // appears. The playlist account always comes from the configuration.
        try {
            zv::Config config = zv::Config::builtin();
            if (configFile) config.overrideFromFile(*configFile);
            if (options.api_key.empty()) options.api_key = config.api_key;
            options.playlist_user = config.demo_user;
            options.playlist_pass = config.demo_pass;
        } catch (const std::exception& e) {
            // Errors from overrideFromFile, such as an unreadable file, are reported as usage
            // errors with status 2.
            return usageError(e.what());
        }
        if (options.api_key.empty()) return usageError("the configuration has no api_key");
    }

    // Default path: $XDG_DATA_HOME/zorivel-service/database.json, else
    // $HOME/.local/share/zorivel-service/database.json. If HOME is unset or empty, a relative
    // ./.local/share directory is used.
    if (options.database_file.empty()) {
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        std::filesystem::path dir = data && *data ? std::filesystem::path(data)
                                    : std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
        dir /= "zorivel-service";
        std::error_code ec;
        // The error is ignored here. If the directory cannot be made, the store cannot write its
        // file, and each accepted put then answers 500.
        std::filesystem::create_directories(dir, ec);
        options.database_file = dir / "database.json";
    }
    // A set but empty variable gives an empty key, and operatorAccess grants nothing for an empty
    // key.
    if (const char* key = std::getenv("ZORIVEL_OPERATOR_KEY")) options.operator_key = key;

    // Blocked before any thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Built only after the signals are blocked, so any threads it starts inherit the blocked mask.
    zv::service::Server server(options);
    try {
        server.start();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    // Set after start; requests that arrive before this line are served without it.
    if (fault) server.setFault(faultPath, *fault);
    if (server.playlistPort() != 0)
        std::cout << "zorivel-service: playlist over TLS on 127.0.0.1:" << server.playlistPort() << "\n";
    // std::endl flushes, so a parent reading stdout through a pipe sees the address as soon as the
    // server listens.
    std::cout << "zorivel-service listening on " << server.baseUrl() << std::endl;

    int signal = 0;
    // Blocks until SIGINT or SIGTERM arrives. stop then ends both servers and joins their threads
    // before exit status 0.
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
