#pragma once
// One ordered record of what the application asked of the platform SDK
// layers (start-up steps, activation, topics, cast set-up). Tests read it to
// check the order of steps; the headless driver prints it. Secret values are
// never recorded: callers log lengths or masks instead.
//
// Threads: any; the log locks.
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace zv::sdks {

struct CallRecord {
    std::string name;  // e.g. "ads.start", "mediation.init"
    std::string args;  // e.g. "keyLength=48 mask=5"; empty when none
    // "name" or "name args".
    std::string line() const;
};

class CallLog {
public:
    static CallLog& shared();

    void record(std::string name, std::string args = {});

    std::vector<CallRecord> entries() const;
    std::vector<std::string> names() const;
    std::vector<std::string> lines() const;
    std::size_t size() const;
    void clear();
    // One line per record, oldest first.
    void print(std::ostream& out) const;

private:
    mutable std::mutex mutex_;
    std::vector<CallRecord> entries_;
};

// Shorthand for CallLog::shared().record(...).
inline void recordCall(std::string name, std::string args = {}) {
    CallLog::shared().record(std::move(name), std::move(args));
}

}  // namespace zv::sdks
