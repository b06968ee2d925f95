// Program entry of zorivel.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "app/application_main.h"
#include "app/headless.h"
#include "config/config.h"
#include "platform/http/http_client.h"
#include "platform/cast/cast.h"
#include "platform/foundation/user_defaults.h"
#include "platform/messaging/messaging.h"
#include "platform/permissions/permissions.h"
#include "platform/runloop/runloop.h"
#include "platform/render/renderer.h"
#include "platform/security/keychain.h"
#include "platform/shell/shell.h"
#include "platform/uikit/storyboard.h"

#ifndef ZORIVEL_VERSION
#define ZORIVEL_VERSION "unknown"
#endif

namespace {

struct Options {
    std::string configFile;
    std::string dataDir;
    std::string scriptFile;
    double scale = 2;
    bool headless = false;
    bool version = false;
    bool help = false;
};

void usage(std::ostream& out) {
    out << "usage: zorivel [--config FILE] [--data-dir DIR] [--scale FACTOR]\n"
           "       zorivel [--config FILE] [--data-dir DIR] --headless --script FILE\n"
           "       zorivel --version\n"
           "  Without --headless the application opens a window (it needs a display).\n"
           "  --config FILE    configuration keys that replace the built-in ones\n"
           "  --data-dir DIR   where the application keeps its state (default: "
        << zv::defaultDataDir()
        << ")\n"
           "  --scale FACTOR   window pixels per point, 1 to 4 (default 2)\n"
           "  --headless       run without a window, driven by --script\n"
           "  --script FILE    the commands of a headless run (see scripts/demo.zvs)\n";
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::cerr << "zorivel: " << arg << " needs a value\n";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (arg == "--config") {
            if (!value(options.configFile)) return false;
        } else if (arg == "--data-dir") {
            if (!value(options.dataDir)) return false;
        } else if (arg == "--script") {
            if (!value(options.scriptFile)) return false;
        } else if (arg == "--scale") {
            std::string text;
            if (!value(text)) return false;
            char* end = nullptr;
            options.scale = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end || !(options.scale >= 1 && options.scale <= 4)) {
                std::cerr << "zorivel: --scale needs a number from 1 to 4\n";
                return false;
            }
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else {
            std::cerr << "zorivel: unknown option " << arg << "\n";
            return false;
        }
    }
    return true;
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return !in.bad();
}

// The desktop has no push service to register with: the registration is
// answered on the main queue with a device token made for this process.
void installDeviceRegistration() {
    zv::ui::Application::shared().setRemoteNotificationRegistrar([](zv::ui::Application& application) {
        zv::dispatchMain([&application] {
            std::random_device random;
            std::vector<std::uint8_t> token(32);
            for (auto& byte : token) byte = static_cast<std::uint8_t>(random());
            application.deliverDeviceToken(token);
        });
    });
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        usage(std::cerr);
        return 2;
    }
    if (options.help) {
        usage(std::cout);
        return 0;
    }
    if (options.version) {
        std::cout << "zorivel " << ZORIVEL_VERSION << "\n";
        return 0;
    }
    if (!options.headless) {
        if (!options.scriptFile.empty()) {
            std::cerr << "zorivel: --script needs --headless\n";
            usage(std::cerr);
            return 2;
        }
        if (!zv::shell::displayAvailable()) {
            std::cerr << "zorivel: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                         "Run it headless instead:\n"
                         "  zorivel --headless --script FILE\n"
                         "(scripts/demo.zvs is an example script).\n";
            return 2;
        }
    } else if (options.scriptFile.empty()) {
        std::cerr << "zorivel: --headless needs --script FILE\n";
        usage(std::cerr);
        return 2;
    }
    std::string script;
    if (options.headless && !readFile(options.scriptFile, script)) {
        std::cerr << "zorivel: cannot read " << options.scriptFile << "\n";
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
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec) {
        std::cerr << "zorivel: cannot create " << dataDir << ": " << ec.message() << "\n";
        return 2;
    }
    zv::MainQueue::main().bindToCurrentThread();
    zv::UserDefaults::standard().open((std::filesystem::path(dataDir) / "defaults.json").string());
    zv::Messaging::messaging().setDataDirectory(dataDir);
    zv::PermissionStore::shared().setDataDirectory(dataDir);
    zv::Keychain::configureShared(zv::config().keychain_service);
    if (!zv::http::Client::setExtraTrustedCertificates(zv::config().trusted_ca_file)) {
        std::cerr << "zorivel: no certificate authority in " << zv::config().trusted_ca_file << "\n";
        return 2;
    }
    {
        zv::cast::CastContext::DiscoverySettings discovery;
        std::vector<std::string> rejected;
        discovery.configured = zv::cast::parseConfiguredReceivers(zv::config().cast_receivers, &rejected);
        for (const auto& entry : rejected) std::cerr << "zorivel: cast_receivers: skipped \"" << entry << "\"\n";
        discovery.dnssd = zv::config().cast_dnssd != "off";
        zv::cast::CastContext::setDiscoverySettings(std::move(discovery));
    }

    zv::app::registerApplicationClasses();
    installDeviceRegistration();

    zv::app::ApplicationMainSetup setup;
    setup.mainStoryboard = [] {
        try {
            return zv::ui::Storyboard::main().instantiateInitialViewController();
        } catch (const zv::ui::StoryboardError& e) {
            std::cerr << "zorivel: " << e.what() << "\n";
            return std::shared_ptr<zv::ui::ViewController>();
        }
    };
    const std::string scriptName = options.scriptFile;
    if (options.headless) {
        setup.eventLoop = [&script, &scriptName](zv::ui::Application&, zv::ui::Window& window) {
            zv::app::HeadlessDriver driver(window, std::cout, std::cerr);
            return driver.run(script, scriptName);
        };
    } else {
        const double scale = options.scale;
        setup.eventLoop = [scale](zv::ui::Application&, zv::ui::Window& window) {
            try {
                zv::shell::ShellOptions shellOptions;
                shellOptions.scale = scale;
                zv::shell::Shell shell(window, shellOptions);
                return shell.run();
            } catch (const zv::shell::ShellError& e) {
                std::cerr << "zorivel: " << e.what() << "\n";
                return 1;
            }
        };
    }
    // Labels laid out during the launch get the sizes the window draws them at.
    // Headless too, so its screenshots and dumps match the window.
    zv::render::installTextMeasurer();
    int status = zv::app::ApplicationMain(argc, argv, nullptr, "AppDelegate", setup);
    // The shared loaders' worker threads (images, network) live until the
    // process ends; static teardown would pull libraries out from under them.
    // Everything the application keeps is on disk once the defaults have
    // written what they hold, so the process ends here, output flushed,
    // without that teardown.
    zv::UserDefaults::standard().synchronize();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}
