#pragma once
// Generic-password items in the desktop's Secret Service (libsecret).
// Where no secret service answers, writes fail and reads give nothing, with
// one console line; there is never a clear-text fallback.
//
// Threads: main thread only (the secret service is asked synchronously).
#include <optional>
#include <string>

namespace zv {

class Keychain {
public:
    // An empty `service` refuses every item (writes fail, reads give nothing).
    explicit Keychain(std::string service);
    // The application's keychain. It has no service name, and refuses every
    // item, until the application gives it one with configureShared.
    static Keychain& shared();
    static void configureShared(const std::string& service);

    // account = the item's name. Secrets never reach the console.
    bool set(const std::string& account, const std::string& secret);
    std::optional<std::string> get(const std::string& account) const;
    bool remove(const std::string& account);  // true also when there was none

    const std::string& service() const { return service_; }

private:
    std::string service_;
};

}  // namespace zv
