#include "platform/security/keychain.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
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

// libsecret (and GIO under it) is loaded when a secret is first read or
// written, not with the program: most launches never touch the keychain.
struct SecretLibrary {
    decltype(&::secret_value_new) value_new;
    decltype(&::secret_value_unref) value_unref;
    decltype(&::secret_value_get) value_get;
    decltype(&::secret_password_store_binary_sync) store_binary_sync;
    decltype(&::secret_password_lookup_binary_sync) lookup_binary_sync;
    decltype(&::secret_password_clear_sync) clear_sync;
    decltype(&::g_error_free) error_free;
};

struct LoadedSecretLibrary {
    SecretLibrary api{};
    bool ok = false;
    std::string error;
};

template <class F>
bool bind(void* handle, const char* name, F& out, std::string& error) {
    out = reinterpret_cast<F>(::dlsym(handle, name));
    if (!out) error = std::string("libsecret lacks ") + name;
    return out != nullptr;
}

LoadedSecretLibrary loadSecretLibrary() {
    LoadedSecretLibrary l;
    void* handle = nullptr;
    for (const char* name : {"libsecret-1.so.0", "libsecret-1.so"}) {
        handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle) break;
    }
    if (!handle) {
        const char* why = ::dlerror();
        l.error = std::string("libsecret could not be loaded") + (why ? std::string(": ") + why : std::string());
        return l;
    }
    // Never closed: GIO's threads outlive any call. g_error_free comes from
    // GLib, found through libsecret's own dependencies.
    SecretLibrary& a = l.api;
    std::string& e = l.error;
    l.ok = bind(handle, "secret_value_new", a.value_new, e) && bind(handle, "secret_value_unref", a.value_unref, e) &&
           bind(handle, "secret_value_get", a.value_get, e) &&
           bind(handle, "secret_password_store_binary_sync", a.store_binary_sync, e) &&
           bind(handle, "secret_password_lookup_binary_sync", a.lookup_binary_sync, e) &&
           bind(handle, "secret_password_clear_sync", a.clear_sync, e) && bind(handle, "g_error_free", a.error_free, e);
    return l;
}

// Null (with one console line) when the library cannot be used.
const SecretLibrary* secretLibrary(const char* op, const std::string& service, const std::string& account) {
    static const LoadedSecretLibrary loaded = loadSecretLibrary();
    if (!loaded.ok) report(op, service, account, loaded.error.c_str());
    return loaded.ok ? &loaded.api : nullptr;
}

struct ErrorHolder {
    const SecretLibrary& lib;
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) lib.error_free(error);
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
    const SecretLibrary* lib = secretLibrary("write", service_, account);
    if (!lib) return false;
    SecretValue* value = lib->value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    std::string label = service_ + ": " + account;
    ErrorHolder e{*lib};
    gboolean ok = lib->store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &e.error,
                                         "service", service_.c_str(), "account", account.c_str(), nullptr);
    lib->value_unref(value);
    if (!ok) {
        report("write", service_, account, e.error ? e.error->message : nullptr);
        return false;
    }
    return true;
}

std::optional<std::string> Keychain::get(const std::string& account) const {
    if (!usable("read", service_, account)) return std::nullopt;
    const SecretLibrary* lib = secretLibrary("read", service_, account);
    if (!lib) return std::nullopt;
    ErrorHolder e{*lib};
    SecretValue* value = lib->lookup_binary_sync(schema(), nullptr, &e.error, "service", service_.c_str(), "account",
                                                 account.c_str(), nullptr);
    if (e.error) {
        if (value) lib->value_unref(value);
        report("read", service_, account, e.error->message);
        return std::nullopt;
    }
    if (!value) return std::nullopt;  // no such item
    gsize size = 0;
    const gchar* data = lib->value_get(value, &size);
    std::string secret(data ? data : "", data ? size : 0);
    lib->value_unref(value);
    return secret;
}

bool Keychain::remove(const std::string& account) {
    if (!usable("removal", service_, account)) return false;
    const SecretLibrary* lib = secretLibrary("removal", service_, account);
    if (!lib) return false;
    ErrorHolder e{*lib};
    // FALSE without an error means there was no item: it is gone all the same.
    lib->clear_sync(schema(), nullptr, &e.error, "service", service_.c_str(), "account", account.c_str(), nullptr);
    if (e.error) {
        report("removal", service_, account, e.error->message);
        return false;
    }
    return true;
}

}  // namespace zv
