/*
 * Stores typed values in one JSON object file, where each entry is an object with a type name and
 * a value, or base64 text for raw bytes. open reads the file into values_, keeps entries it cannot
 * decode as JSON text in unreadable_, and moves a wholly unreadable file aside. set and remove
 * change memory and then call changed, which either queues one write for the end of the main
 * queue's turn or writes at once. write serialises both maps and replaces the file through a
 * temporary file, fsync, rename and a folder fsync.
 */
#include "platform/foundation/user_defaults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <limits>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/runloop/runloop.h"

namespace zv {
namespace {

using json = nlohmann::json;

// Type names as they appear in the file.
constexpr const char* kString = "string";
constexpr const char* kInteger = "integer";
constexpr const char* kBoolean = "boolean";
constexpr const char* kIntegerList = "integer-list";
constexpr const char* kData = "data";

void logLine(const std::string& text) { std::cerr << "user defaults: " << text << std::endl; }

std::string errnoText(int err) { return std::strerror(err); }

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each three bytes become four characters of six bits each; a final one or two bytes are
// zero-filled and padded with '='. For example, the single byte 0x4D gives digits 19 and 16, which
// is "TQ==".
std::string base64Encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += kBase64Alphabet[(n >> 6) & 63];
        out += kBase64Alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t n = std::uint8_t(bytes[i]) << 16;
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += kBase64Alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Maps one alphabet character back to its six-bit value. '=' and every other character give -1,
// which makes base64Decode refuse the text.
int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict: padded, no whitespace, padding only at the end. Anything else
// means the file was not written by us.
std::optional<std::string> base64Decode(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        // Padding is looked for only in the final group, where each '=' drops one trailing byte
        // and counts as a zero digit. An '=' anywhere else reaches base64Digit and fails, so
        // "TQ==" decodes to the byte 0x4D while "TQ==TQ==" is refused.
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t n = 0;
        for (int k = 0; k < 4; ++k) {
            int d = 0;
            if (k < 4 - pad) {
                d = base64Digit(text[i + k]);
                if (d < 0) return std::nullopt;
            }
            n = (n << 6) | std::uint32_t(d);
        }
        out += char((n >> 16) & 0xff);
        if (pad < 2) out += char((n >> 8) & 0xff);
        if (pad < 1) out += char(n & 0xff);
    }
    return out;
}

// Raw bytes go as base64 text under "base64", the key decodeValue reads for the data type; every
// other alternative goes under "value" as its JSON counterpart.
json encodeValue(const DefaultsValue& value) {
    json entry = json::object();
    if (auto s = std::get_if<std::string>(&value)) {
        entry["type"] = kString;
        entry["value"] = *s;
    } else if (auto n = std::get_if<std::int64_t>(&value)) {
        entry["type"] = kInteger;
        entry["value"] = *n;
    } else if (auto b = std::get_if<bool>(&value)) {
        entry["type"] = kBoolean;
        entry["value"] = *b;
    } else if (auto list = std::get_if<std::vector<std::int64_t>>(&value)) {
        entry["type"] = kIntegerList;
        entry["value"] = *list;
    } else {
        entry["type"] = kData;
        entry["base64"] = base64Encode(std::get<Data>(value).bytes);
    }
    return entry;
}

// nlohmann keeps non-negative integers as unsigned, so those are checked against the int64 range:
// 9223372036854775807 loads, while 9223372036854775808 makes the entry unreadable. Floating
// numbers are refused rather than converted.
std::optional<std::int64_t> decodeInteger(const json& j) {
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(u);
    }
    if (j.is_number_integer()) return j.get<std::int64_t>();
    return std::nullopt;
}

// Any mismatch gives none, and readStore then keeps the entry aside. A mismatch is a missing or
// non-string type, an unknown type name, a value of the wrong JSON kind, or one bad list element;
// no partial list is returned.
std::optional<DefaultsValue> decodeValue(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto type = entry.find("type");
    if (type == entry.end() || !type->is_string()) return std::nullopt;
    const std::string& name = type->get_ref<const std::string&>();
    if (name == kData) {
        auto b64 = entry.find("base64");
        if (b64 == entry.end() || !b64->is_string()) return std::nullopt;
        auto bytes = base64Decode(b64->get<std::string>());
        if (!bytes) return std::nullopt;
        return Data{std::move(*bytes)};
    }
    auto value = entry.find("value");
    if (value == entry.end()) return std::nullopt;
    if (name == kString) {
        if (!value->is_string()) return std::nullopt;
        return value->get<std::string>();
    }
    if (name == kInteger) {
        auto n = decodeInteger(*value);
        if (!n) return std::nullopt;
        return *n;
    }
    if (name == kBoolean) {
        if (!value->is_boolean()) return std::nullopt;
        return value->get<bool>();
    }
    if (name == kIntegerList) {
        if (!value->is_array()) return std::nullopt;
        std::vector<std::int64_t> list;
        list.reserve(value->size());
        for (const auto& item : *value) {
            auto n = decodeInteger(item);
            if (!n) return std::nullopt;
            list.push_back(*n);
        }
        return list;
    }
    return std::nullopt;
}

enum class ReadResult { Missing, Loaded, Unreadable };

// Far more than favourites and watched marks ever take; a larger file is not ours.
constexpr std::size_t kMaxStoreBytes = std::size_t{64} << 20;

// Only a regular file is read, and only up to the bound: a FIFO would block
// the launch and a device could be read without end.
ReadResult readStoreText(const std::string& path, std::string& text) {
    // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer. The type is then
    // checked on the open descriptor, so it is the file actually read. Only a missing file counts
    // as Missing; every other failure is Unreadable, and open then moves the file aside.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > kMaxStoreBytes) {
        ::close(fd);
        return ReadResult::Unreadable;
    }
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // The bound is checked again while reading because the file can grow after fstat; EINTR
        // restarts the read.
        if (n < 0 || text.size() + std::size_t(n) > kMaxStoreBytes) {
            ::close(fd);
            return ReadResult::Unreadable;
        }
        if (n == 0) break;
        text.append(buf, std::size_t(n));
    }
    ::close(fd);
    return ReadResult::Loaded;
}

// Entries that cannot be read are left out of `out` and kept, as JSON text,
// in `unreadable`: they read as absent, and go back to the file as they were
// until their key is written.
ReadResult readStore(const std::string& path, std::map<std::string, DefaultsValue>& out,
                     std::map<std::string, std::string>& unreadable) {
    std::string text;
    if (ReadResult r = readStoreText(path, text); r != ReadResult::Loaded) return r;
    try {
        // Bad JSON becomes a discarded value instead of an exception. A document that parses but
        // is not an object, such as an array, is unreadable as a whole.
        json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (doc.is_discarded() || !doc.is_object()) return ReadResult::Unreadable;
        std::map<std::string, DefaultsValue> values;
        std::map<std::string, std::string> kept;
        for (const auto& [key, entry] : doc.items()) {
            if (auto value = decodeValue(entry)) {
                values.emplace(key, std::move(*value));
            } else {
                // The key is dumped as ASCII JSON with invalid UTF-8 replaced, so the log line
                // stays readable whatever bytes the key holds.
                logLine("entry " + json(key).dump(-1, ' ', true, json::error_handler_t::replace) +
                        " of " + path + " cannot be read; it reads as absent");
                kept.emplace(key, entry.dump());
            }
        }
        out = std::move(values);
        unreadable = std::move(kept);
        return ReadResult::Loaded;
    } catch (const std::exception&) {  // out of memory
        return ReadResult::Unreadable;
    }
}

// Temporary files of writes that never reached their rename (the process
// was killed): "<name>.tmp-XXXXXX" beside the store.
void removeStaleTemporaries(const std::string& path) {
    // Only names of exactly the store's name, ".tmp-" and six more characters are removed, the
    // shape mkostemp gives write's template. Symbolic links and non-regular files are left alone,
    // and a directory error just ends the scan.
    const std::filesystem::path store(path);
    const std::string prefix = store.filename().string() + ".tmp-";
    std::error_code ec;
    std::filesystem::directory_iterator it(store.parent_path().empty() ? "." : store.parent_path(), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::error_code removeError;
        if (it->is_regular_file(removeError) && !it->is_symlink(removeError))
            std::filesystem::remove(it->path(), removeError);
    }
}

// Renames `from` to `to` unless `to` exists; a file kept aside is never replaced.
bool renameNoReplace(const std::string& from, const std::string& to, int& err) {
    // RENAME_NOREPLACE does the check and the rename in one step. Only EINVAL or ENOSYS, meaning
    // the kernel or file system lacks it, lead to the lstat-then-rename path. lstat makes a
    // dangling symbolic link at `to` count as taken too.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    err = errno;
    if (err != EINVAL && err != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: check, then rename.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        err = EEXIST;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    err = errno;
    return false;
}

// Moves an unreadable store aside; returns the new name, or nothing on failure.
std::optional<std::string> moveAside(const std::string& path) {
    // Names carry the current time in seconds, and when a name is taken the suffixes -1 to -999
    // are tried. Any error other than EEXIST stops at once.
    std::string base = path + ".unreadable-" + std::to_string(std::time(nullptr));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        int err = 0;
        if (renameNoReplace(path, target, err)) return target;
        if (err != EEXIST) {
            logLine("cannot move unreadable " + path + " aside: " + errnoText(err));
            return std::nullopt;
        }
    }
    logLine("cannot move unreadable " + path + " aside: too many files kept aside");
    return std::nullopt;
}

// Loops because write may take only part of the text; on failure errno is left as write set it,
// for the caller to read.
bool writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

std::string parentDir(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance;
    return instance;
}

// Flushes a change that is still waiting for its turn to end. The queued callback then finds
// alive_ gone and does nothing.
UserDefaults::~UserDefaults() { synchronize(); }

void UserDefaults::open(const std::string& path) {
    synchronize();  // what the previous store was given stays in it
    path_ = path;
    values_.clear();
    unreadable_.clear();
    writable_ = true;
    dirty_ = false;

    std::error_code ec;
    // A folder that cannot be created is only logged: reading then finds no file, and the failure
    // shows when write runs.
    std::filesystem::create_directories(parentDir(path), ec);
    if (ec) logLine("cannot create the folder of " + path + ": " + ec.message());
    removeStaleTemporaries(path);

    switch (readStore(path, values_, unreadable_)) {
    case ReadResult::Missing:
    case ReadResult::Loaded:
        return;
    case ReadResult::Unreadable:
        break;
    }
    values_.clear();
    unreadable_.clear();
    // When the rename fails, writable_ turns false and every later write refuses. Values set from
    // then on live only in memory until another open.
    if (auto aside = moveAside(path)) {
        logLine("could not read " + path + "; moved it to " + *aside + " and started empty");
    } else {
        // Writing now would replace the file we could not keep aside.
        writable_ = false;
        logLine("could not read " + path + "; started empty and will not write to it");
    }
}

std::optional<DefaultsValue> UserDefaults::objectForKey(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

namespace {
// A key holding another alternative reads as absent: integerForKey on a key set to the string "5"
// gives none, not 5.
template <typename T>
std::optional<T> typed(const std::map<std::string, DefaultsValue>& values, const std::string& key) {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    if (auto v = std::get_if<T>(&it->second)) return *v;
    return std::nullopt;
}
}  // namespace

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    return typed<std::string>(values_, key);
}
std::optional<std::int64_t> UserDefaults::integerForKey(const std::string& key) const {
    return typed<std::int64_t>(values_, key);
}
std::optional<bool> UserDefaults::boolForKey(const std::string& key) const { return typed<bool>(values_, key); }
std::optional<std::vector<std::int64_t>> UserDefaults::integerListForKey(const std::string& key) const {
    return typed<std::vector<std::int64_t>>(values_, key);
}
std::optional<Data> UserDefaults::dataForKey(const std::string& key) const { return typed<Data>(values_, key); }

bool UserDefaults::set(const std::string& key, DefaultsValue value) {
    // Keys and strings are JSON text: refuse what cannot be written as such,
    // or every later write of the store would fail with it.
    try {
        // The probe encodes only this entry, and dump throws on invalid UTF-8. Data never trips it
        // because it is stored as base64.
        json probe = json::object();
        probe[key] = encodeValue(value);
        (void)probe.dump();
    } catch (const json::exception&) {
        logLine("refused key " + json(key).dump(-1, ' ', false, json::error_handler_t::replace) +
                ": the key or its text is not valid UTF-8");
        return false;
    }
    values_[key] = std::move(value);
    // A new value replaces any kept unreadable entry of the same key, so that text is no longer
    // written back.
    unreadable_.erase(key);
    return changed();
}

bool UserDefaults::remove(const std::string& key) {
    values_.erase(key);
    unreadable_.erase(key);
    return changed();
}

// A first launch sets a dozen keys in one turn; one fsync'd write at the
// turn's end replaces a dozen. A kill before the turn ends may lose that
// turn's changes (the caller has not yet seen its turn end); once it has
// ended they are on disk, as if each had been written at once.
bool UserDefaults::changed() {
    dirty_ = true;
    // Once a write is queued, later changes in the same turn only mark dirty_ and go out in that
    // same write.
    if (flushQueued_) return true;
    // The callback holds only a weak pointer to alive_, so if the store is destroyed before the
    // turn ends, the callback never touches the dangling this.
    std::weak_ptr<int> alive = alive_;
    // When atEndOfTurn does not take the callback, as outside a turn, the store is written now and
    // that result is returned.
    if (MainQueue::main().atEndOfTurn([this, alive] {
            if (alive.lock()) synchronize();
        })) {
        flushQueued_ = true;
        return true;
    }
    return synchronize();
}

bool UserDefaults::synchronize() {
    // Clearing flushQueued_ first lets the next change queue a fresh write, whether this call
    // comes from the queued callback or directly from a caller.
    flushQueued_ = false;
    if (!dirty_) return true;
    // Kept dirty on failure: the next change, or the exit, tries again.
    dirty_ = !write();
    return !dirty_;
}

bool UserDefaults::write() {
    // Changes made before any open are logged here as unwritten, and open then drops them by
    // resetting dirty_.
    if (path_.empty()) {
        logLine("not written: the store was not opened");
        return false;
    }
    if (!writable_) {
        logLine("not written to " + path_ + ": it holds a file that could not be read or moved aside");
        return false;
    }

    json doc = json::object();
    for (const auto& [key, value] : values_) doc[key] = encodeValue(value);
    // Kept entries are parsed back from their own dumped text, so they go out as found. Each key
    // is in only one of the two maps.
    for (const auto& [key, text] : unreadable_) doc[key] = json::parse(text, nullptr, false);
    std::string text = doc.dump(2) + "\n";

    // mkostemp fills in the six X's and creates the file beside the store, so the rename below
    // stays within one folder.
    std::string tmp = path_ + ".tmp-XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        logLine("cannot write " + path_ + ": " + errnoText(errno));
        return false;
    }
    auto fail = [&](const char* step, int err) {
        ::unlink(tmp.c_str());
        logLine(std::string("cannot write ") + path_ + " (" + step + "): " + errnoText(err));
        return false;
    };
    if (!writeAll(fd, text)) {
        int err = errno;
        ::close(fd);
        return fail("write", err);
    }
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        return fail("fsync", err);
    }
    if (::close(fd) != 0) return fail("close", errno);
    if (::rename(tmp.c_str(), path_.c_str()) != 0) return fail("rename", errno);

    // The rename itself is only durable once the folder is synced.
    std::string dir = parentDir(path_);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed folder sync returns false although the new file is already in place. dirty_ then
    // stays set, and the next synchronize writes the whole store again.
    if (dfd < 0 || ::fsync(dfd) != 0) {
        int err = errno;
        if (dfd >= 0) ::close(dfd);
        logLine("wrote " + path_ + " but could not sync its folder: " + errnoText(err));
        return false;
    }
    ::close(dfd);
    return true;
}

std::string defaultDataDir() {
    // XDG asks to ignore a relative XDG_DATA_HOME.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME falls through to the home folder. An unset or empty HOME is
    // replaced by the user's password-database entry, and then by ".".
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/zorivel";
    const char* home = std::getenv("HOME");
    std::string homeDir = home && home[0] ? home : "";
    if (homeDir.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) homeDir = pw->pw_dir;
    }
    if (homeDir.empty()) homeDir = ".";
    return homeDir + "/.local/share/zorivel";
}

}  // namespace zv
