#pragma once
// Values of a deployment. The built-in defaults come from config/zorivel.toml
// (compiled in); `zorivel --config FILE` overrides the keys FILE names.
#include <stdexcept>
#include <string>

namespace zv {

struct Config {
    std::string default_base_url;
    std::string api_key;          // never printed
    std::string mediation_app_key;
    std::string push_app_id;
    std::string trailer_host;
    std::string demo_host;
    std::string demo_user;
    std::string demo_pass;
    std::string playlist_template;
    std::string sample_film_poster;
    std::string sample_series_poster;
    std::string sample_film_video;
    std::string sample_series_video;
    std::string sample_live_stream;
    std::string sample_live_image_a;
    std::string sample_live_image_b;
    std::string banner_unit_id;
    std::string database_url;
    std::string keychain_service;
    std::string trusted_ca_file;
    std::string ad_endpoint;
    std::string cast_receivers;  // may be empty
    std::string cast_dnssd;

    // The compiled-in defaults.
    static Config builtin();
    // Applies the keys of the TOML text; throws ConfigError naming an unknown
    // key, a value that is not a string, or a parse error.
    void overrideFrom(const std::string& tomlText, const std::string& sourceName);
    void overrideFromFile(const std::string& path);
};

struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The process-wide configuration (the built-in one until `setConfig`).
const Config& config();
void setConfig(Config c);

}  // namespace zv
