#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <toml++/toml.h>

namespace zv {
namespace detail {
extern const char builtinConfigToml[];
}

namespace {

struct Key {
    std::string_view name;
    std::string Config::*field;
};

constexpr Key kKeys[] = {
    {"default_base_url", &Config::default_base_url},
    {"api_key", &Config::api_key},
    {"mediation_app_key", &Config::mediation_app_key},
    {"push_app_id", &Config::push_app_id},
    {"trailer_host", &Config::trailer_host},
    {"demo_host", &Config::demo_host},
    {"demo_user", &Config::demo_user},
    {"demo_pass", &Config::demo_pass},
    {"playlist_template", &Config::playlist_template},
    {"sample_film_poster", &Config::sample_film_poster},
    {"sample_series_poster", &Config::sample_series_poster},
    {"sample_film_video", &Config::sample_film_video},
    {"sample_series_video", &Config::sample_series_video},
    {"sample_live_stream", &Config::sample_live_stream},
    {"sample_live_image_a", &Config::sample_live_image_a},
    {"sample_live_image_b", &Config::sample_live_image_b},
    {"banner_unit_id", &Config::banner_unit_id},
    {"database_url", &Config::database_url},
    {"keychain_service", &Config::keychain_service},
    {"trusted_ca_file", &Config::trusted_ca_file},
    {"ad_endpoint", &Config::ad_endpoint},
    {"cast_receivers", &Config::cast_receivers},
    {"cast_dnssd", &Config::cast_dnssd},
};

const Key* findKey(std::string_view name) {
    for (const Key& k : kKeys)
        if (k.name == name) return &k;
    return nullptr;
}

const char* kBuiltinSource = "built-in config/zorivel.toml";

// Messages carry key names and positions only: a value may be the api key.
toml::table parseOrThrow(const std::string& text, const std::string& source) {
    try {
        return toml::parse(std::string_view(text), std::string_view(source));
    } catch (const toml::parse_error& e) {
        // The parser's detail can quote input characters; keep only its fixed
        // head ("Error while parsing <what>").
        std::string_view what = e.description();
        what = what.substr(0, what.find(':'));
        const auto& at = e.source().begin;
        throw ConfigError(source + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
                          ": not valid TOML (" + std::string(what) + ")");
    }
}

std::string readFile(const std::string& path) {
    auto fail = [&](const std::string& why) {
        return ConfigError("cannot read configuration file " + path + ": " + why);
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw fail("not a regular file");
    }
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string why = std::strerror(errno);
            ::close(fd);
            throw fail(why);
        }
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// Checks every key before changing anything, so that a bad file leaves `c` as it was.
void apply(Config& c, const toml::table& table, const std::string& source) {
    Config next = c;
    for (const auto& [key, node] : table) {
        const Key* k = findKey(key.str());
        if (!k) throw ConfigError(source + ": unknown key '" + std::string(key.str()) + "'");
        const auto* s = node.as_string();
        if (!s) throw ConfigError(source + ": key '" + std::string(key.str()) + "' must be a string");
        next.*(k->field) = s->get();
    }
    c = std::move(next);
}

Config& current() {
    static Config c = Config::builtin();
    return c;
}

}  // namespace

Config Config::builtin() {
    toml::table table = parseOrThrow(detail::builtinConfigToml, kBuiltinSource);
    // A key missing from the edited file would otherwise surface much later as an empty address.
    for (const Key& k : kKeys)
        if (!table.contains(k.name))
            throw ConfigError(std::string(kBuiltinSource) + ": key '" + std::string(k.name) + "' is missing");
    Config c;
    apply(c, table, kBuiltinSource);
    return c;
}

void Config::overrideFrom(const std::string& tomlText, const std::string& sourceName) {
    apply(*this, parseOrThrow(tomlText, sourceName), sourceName);
}

void Config::overrideFromFile(const std::string& path) {
    overrideFrom(readFile(path), path);
}

const Config& config() {
    return current();
}

void setConfig(Config c) {
    current() = std::move(c);
}

}  // namespace zv
