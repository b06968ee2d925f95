// zorivel-receiver [--port N] [--host ADDR] [--name NAME] [--window] [--no-announce] [--log FILE]
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/receiver/receiver.h"

// Options start from their defaults, and only the port is set here. The loop below replaces fields
// one flag at a time, and a later repeat of the same flag wins.
int main(int argc, char** argv) {
    zv::receiver::Options options;
    options.port = 8009;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Returns the word after the current flag and advances i past it, so the loop does not
        // read that word again as a flag. A flag at the end of the line with no value exits with
        // status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        // atoi gives 0 for text that is not a number. Port 0 lets bind choose a free port, and
        // port() reports the port it chose.
        if (a == "--port") options.port = std::atoi(value().c_str());
        else if (a == "--host") options.host = value();
        else if (a == "--name") options.friendlyName = value();
        else if (a == "--window") options.window = true;
        else if (a == "--no-announce") options.announce = false;
        else if (a == "--log") options.logPath = value();
        else {
            // An unknown argument ends the program with the same status 2 as a missing value,
            // before any socket is opened.
            std::cerr << "usage: zorivel-receiver [--port N] [--host ADDR] [--name NAME] [--window] [--no-announce] "
                         "[--log FILE]\n";
            return 2;
        }
    }
    // SIGINT and SIGTERM are blocked before the receiver starts any thread, so every thread it
    // starts inherits the block. The signals then stay pending for the sigwait below instead of
    // ending the process or reaching a worker thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    zv::receiver::Receiver receiver(options);
    try {
        receiver.start();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    // Prints the port that was actually bound, not options.port, because port 0 resolves to a real
    // port only inside start.
    std::cout << "zorivel-receiver: " << options.friendlyName << " on " << options.host << ":" << receiver.port()
              << std::endl;
    int signal = 0;
    // Blocks until either stop signal arrives, then joins every receiver thread and frees its
    // resources before exiting with 0.
    sigwait(&stopSignals, &signal);
    receiver.stop();
    return 0;
}
