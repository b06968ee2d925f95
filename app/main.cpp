// Program entry of zorivel.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/state.h"
#include "config/config.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/runloop.h"
#include "platform/security/keychain.h"

namespace {

struct Options {
    std::string configFile;
    std::string dataDir;
};

void usage() {
    std::cerr << "usage: zorivel [--config FILE] [--data-dir DIR]\n";
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (arg == "--config") {
            if (!value(options.configFile)) return false;
        } else if (arg == "--data-dir") {
            if (!value(options.dataDir)) return false;
        } else if (arg == "--help" || arg == "-h") {
            return false;
        } else {
            std::cerr << "zorivel: unknown option " << arg << "\n";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    zv::Config config = zv::Config::builtin();
    if (!options.configFile.empty()) {
        try {
            config.overrideFromFile(options.configFile);
        } catch (const zv::ConfigError& e) {
            std::cerr << "zorivel: " << e.what() << "\n";
            return 2;
        }
    }
    zv::setConfig(config);
    std::string dataDir = options.dataDir.empty() ? zv::defaultDataDir() : options.dataDir;
    zv::UserDefaults::standard().open((std::filesystem::path(dataDir) / "defaults.json").string());
    zv::Keychain::configureShared(zv::config().keychain_service);
    zv::MainQueue::main().bindToCurrentThread();

    zv::app::loadPersistedState();
    std::cout << "launch " << zv::app::run_count() << ", service " << zv::app::base_url() << "\n";

    bool finished = false;
    int status = 0;
    zv::app::webApi().splash(sp_rq{"4"}, [&](zv::ServiceResult<sp_rsp> result) {
        finished = true;
        if (auto* failure = std::get_if<zv::ServiceFailure>(&result)) {
            std::cout << failure->description << "\n";
            status = 1;
            return;
        }
        const sp_rsp& answer = std::get<sp_rsp>(result);
        std::cout << "splash: back=" << (answer.back_ctrl.back ? "true" : "false")
                  << " store_rev=" << (answer.back_ctrl.store_rev ? "true" : "false") << ", "
                  << answer.serieses.size() << " series in " << answer.categories.size()
                  << " categories\n";
        for (const auto& category : answer.categories)
            std::cout << "  " << category.title << "\n";
        std::cout << "front end: " << (answer.back_ctrl.back ? "series (segue \"menu\")" : "IPTV (segue \"login\")")
                  << "\n";
    });
    zv::MainQueue::main().runUntil([&] { return finished; }, 120.0);
    return status;
}
