#pragma once
// Typed key-value store in one readable JSON file, rewritten atomically
// (temporary file, fsync, rename) on every change.
//
// Threads: main thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zv {

struct Data {  // raw bytes, kept apart from text
    std::string bytes;
    bool operator==(const Data&) const = default;
};

using DefaultsValue = std::variant<std::string, std::int64_t, bool, std::vector<std::int64_t>, Data>;

class UserDefaults {
public:
    // The store used by the application; `open` must have been called.
    static UserDefaults& standard();

    // Opens (or creates) the store file `path`. A file that cannot be read
    // (not a regular file, too large, not a JSON object) is moved aside to
    // "<path>.unreadable-<time>" and the store starts empty, with one console
    // line. One entry that cannot be read reads as absent; the others load.
    // Temporary files left by interrupted writes are removed.
    void open(const std::string& path);
    const std::string& path() const { return path_; }

    std::optional<DefaultsValue> objectForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<std::int64_t> integerForKey(const std::string& key) const;
    std::optional<bool> boolForKey(const std::string& key) const;
    std::optional<std::vector<std::int64_t>> integerListForKey(const std::string& key) const;
    std::optional<Data> dataForKey(const std::string& key) const;

    // Each call writes the whole store to disk before it returns.
    // Returns false (with one console line) when the write failed; the value
    // is still kept in memory.
    bool set(const std::string& key, DefaultsValue value);
    bool remove(const std::string& key);

    std::map<std::string, DefaultsValue> snapshot() const { return values_; }

private:
    bool write();
    std::string path_;
    std::map<std::string, DefaultsValue> values_;
    std::map<std::string, std::string> unreadable_;  // key -> the entry's JSON text, kept as found
    bool writable_ = true;  // false while an unreadable file could not be moved aside
};

// "$XDG_DATA_HOME/zorivel" (or "~/.local/share/zorivel").
std::string defaultDataDir();

}  // namespace zv
