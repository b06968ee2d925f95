#pragma once
// The realtime database's "VIPqueries" node as zorivel-service keeps it: in
// a file, so that it survives a restart, and guarded as the operator's
// database guards it. Anyone may create a child under a device-made key and
// write each of its four string values once; only the operator's key reads
// the node back or overwrites a value. A request that breaks a rule gets the
// database's refusal and changes nothing. Thread-safe.
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zv::service {

// Generated key -> child -> value.
using VipQueries = std::map<std::string, std::map<std::string, std::string>>;

class QueryStore {
public:
    // Larger stored files are refused.
    static constexpr std::size_t kMaxFileBytes = 16 << 20;
    // Larger values are refused.
    static constexpr std::size_t kMaxValueBytes = 64 << 10;

    // `file` empty: kept in memory only.
    explicit QueryStore(std::filesystem::path file = {});

    // Reads the file (none yet: empty). Throws std::runtime_error when it
    // cannot be read, is too large or is not a stored node.
    void load();

    struct Answer {
        int status = 200;
        nlohmann::json body;
    };
    // PUT <db>/VIPqueries/<key>/<child>.json with `body`.
    Answer put(const std::string& key, const std::string& child, const std::string& body, bool operatorAccess);
    // GET <db>/VIPqueries.json.
    Answer read(bool operatorAccess) const;

    VipQueries snapshot() const;

    // The stored file's text as the node, or none when it is not one.
    static std::optional<VipQueries> decode(std::string_view text);
    static std::string encode(const VipQueries& queries);

private:
    bool persist(const VipQueries& queries) const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    VipQueries queries_;
};

// True for a key the database client makes on the device.
bool isPushId(std::string_view key);

}  // namespace zv::service
