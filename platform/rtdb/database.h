#pragma once
// Realtime-database client over the database's REST form: a single read of a
// child (GET <db>/<path>.json) and string writes (PUT <db>/<path>.json with a
// JSON string body), against the address given to `configure`.
// Main thread only; callbacks run on the main queue.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/rtdb/push_id.h"

namespace zv::rtdb {

struct DatabaseError {
    enum Kind {
        invalidReference,  // a child name was refused; nothing was sent
        notConfigured,     // no database address; nothing was sent
        transport,         // no answer (refused connection, time-out, ...)
        refused,           // the database answered with a status other than 2xx
    };
    Kind kind = transport;
    long status = 0;  // the HTTP status for `refused`
    std::string message;
};

enum class DataEventType { value };

class DataSnapshot {
public:
    DataSnapshot() = default;
    DataSnapshot(std::string key, nlohmann::json value) : key_(std::move(key)), value_(std::move(value)) {}

    const std::string& key() const { return key_; }
    // null, string, number, bool, array or object.
    const nlohmann::json& value() const { return value_; }
    bool exists() const { return !value_.is_null(); }
    // The value when it is a string.
    std::optional<std::string> stringValue() const;

private:
    std::string key_;
    nlohmann::json value_;
};

class Database;

class DatabaseReference {
public:
    // `path` may name several levels ("VIPqueries/abc"). A name that is empty
    // or holds '.', '#', '$', '[', ']' or a control character gives an
    // invalid reference: its reads deliver a null snapshot and its writes an
    // error, without a request.
    DatabaseReference child(const std::string& path) const;
    // A child under a key made on the device (see PushIdGenerator).
    DatabaseReference childByAutoId() const;

    bool isValid() const { return db_ != nullptr && valid_; }
    // "" for the root; for an invalid reference, the path that was asked for.
    const std::string& path() const { return path_; }
    std::string key() const;                            // last name; "" for the root
    // The REST address of this reference ("<db>/<path>.json"); empty when invalid.
    std::string url() const;

    // One read. Any failure (transport, a refusal, a body that is not JSON)
    // delivers a null snapshot; the cause goes to the console.
    void observeSingleEvent(DataEventType type, std::function<void(const DataSnapshot&)> callback) const;
    // Writes `value` as a JSON string. The completion gets none on success.
    void setValue(const std::string& value,
                  std::function<void(std::optional<DatabaseError>)> completion = {}) const;

private:
    friend class Database;
    DatabaseReference(Database* db, std::string path, bool valid) : db_(db), path_(std::move(path)), valid_(valid) {}
    Database* db_ = nullptr;  // the process-wide database, never destroyed
    std::string path_;
    bool valid_ = false;
};

class Database {
public:
    // The application's database.
    static Database& database();

    Database() = default;
    explicit Database(std::string url) { setUrl(std::move(url)); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Sets the database address (e.g. "http://127.0.0.1:8787/rtdb") and
    // records the start-up step.
    void configure(std::string url);
    const std::string& url() const { return url_; }

    DatabaseReference reference() { return DatabaseReference(this, "", true); }

    std::string makePushId() { return ids_.next(); }

private:
    void setUrl(std::string url);
    std::string url_;
    PushIdGenerator ids_;
};

// True when `name` may be one level of a database path.
bool isValidChildName(const std::string& name);

}  // namespace zv::rtdb
