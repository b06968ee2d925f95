#pragma once
// Typed key-value store in one readable JSON file, rewritten atomically
// (temporary file, fsync, rename). Changes made in one turn of the main
// queue are written together when that turn ends; changes made outside a
// turn are written before the call returns.
//
// Threads: main thread only.
#include <cstdint>
#include <map>
#include <memory>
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
    UserDefaults() = default;
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;
    ~UserDefaults();  // writes what is still pending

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

    // Called in a turn of the main queue, the change is on disk once that
    // turn has ended: every change of the turn goes out in one write, and a
    // failed write is reported then, with one console line. Called outside
    // a turn, the whole store is written before the call returns, and false
    // (with one console line) says the write failed. Either way the value is
    // kept in memory. False too for text that cannot be stored.
    bool set(const std::string& key, DefaultsValue value);
    bool remove(const std::string& key);

    // Writes a pending change now; true when nothing is left unwritten.
    bool synchronize();

    std::map<std::string, DefaultsValue> snapshot() const { return values_; }

private:
    bool changed();
    bool write();
    bool dirty_ = false;         // a change not yet on disk
    bool flushQueued_ = false;   // a write waits for the end of the turn
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // the deferred write checks it
    std::string path_;
    std::map<std::string, DefaultsValue> values_;
    std::map<std::string, std::string> unreadable_;  // key -> the entry's JSON text, kept as found
    bool writable_ = true;  // false while an unreadable file could not be moved aside
};

// "$XDG_DATA_HOME/zorivel" (or "~/.local/share/zorivel").
std::string defaultDataDir();

}  // namespace zv
