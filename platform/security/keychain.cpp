#include "platform/security/keychain.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <libsecret/secret.h>

namespace zv {
namespace {

const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = "org.zorivel.Keychain.GenericPassword";
        x.flags = SECRET_SCHEMA_NONE;
        x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

// One console line per failure. Only the service, the account and the
// library's error text go out; the secret is never passed here.
void report(const char* op, const std::string& service, const std::string& account, const char* why) {
    std::string line = std::string("zorivel: keychain: ") + op + " of item '" + account + "' (service '" +
                       service + "') failed: " + (why ? why : "unknown error");
    for (char& ch : line)
        if (ch == '\n' || ch == '\r') ch = ' ';
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Items without a service name would be shared by every program that also
// left it out; refuse them. Without a session bus address GIO would try to
// autolaunch a bus (and may wait on it); fail at once instead.
bool usable(const char* op, const std::string& service, const std::string& account) {
    if (service.empty()) {
        report(op, service, account, "no service name (the application names it with configureShared)");
        return false;
    }
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    report(op, service, account, "no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
    return false;
}

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
};

}  // namespace

Keychain::Keychain(std::string service) : service_(std::move(service)) {}

Keychain& Keychain::shared() {
    static Keychain instance("");
    return instance;
}

void Keychain::configureShared(const std::string& service) {
    shared().service_ = service;
}

bool Keychain::set(const std::string& account, const std::string& secret) {
    if (!usable("write", service_, account)) return false;
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    std::string label = service_ + ": " + account;
    ErrorHolder e;
    gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                    nullptr, &e.error, "service", service_.c_str(), "account",
                                                    account.c_str(), nullptr);
    secret_value_unref(value);
    if (!ok) {
        report("write", service_, account, e.error ? e.error->message : nullptr);
        return false;
    }
    return true;
}

std::optional<std::string> Keychain::get(const std::string& account) const {
    if (!usable("read", service_, account)) return std::nullopt;
    ErrorHolder e;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &e.error, "service", service_.c_str(),
                                                            "account", account.c_str(), nullptr);
    if (e.error) {
        if (value) secret_value_unref(value);
        report("read", service_, account, e.error->message);
        return std::nullopt;
    }
    if (!value) return std::nullopt;  // no such item
    gsize size = 0;
    const gchar* data = secret_value_get(value, &size);
    std::string secret(data ? data : "", data ? size : 0);
    secret_value_unref(value);
    return secret;
}

bool Keychain::remove(const std::string& account) {
    if (!usable("removal", service_, account)) return false;
    ErrorHolder e;
    // FALSE without an error means there was no item: it is gone all the same.
    secret_password_clear_sync(schema(), nullptr, &e.error, "service", service_.c_str(), "account",
                               account.c_str(), nullptr);
    if (e.error) {
        report("removal", service_, account, e.error->message);
        return false;
    }
    return true;
}

}  // namespace zv
