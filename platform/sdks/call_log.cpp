#include "platform/sdks/call_log.h"

namespace zv::sdks {

std::string CallRecord::line() const { return args.empty() ? name : name + " " + args; }

CallLog& CallLog::shared() {
    static CallLog log;
    return log;
}

void CallLog::record(std::string name, std::string args) {
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(name), std::move(args)});
}

std::vector<CallRecord> CallLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> CallLog::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.name);
    return out;
}

std::vector<std::string> CallLog::lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.line());
    return out;
}

std::size_t CallLog::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void CallLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void CallLog::print(std::ostream& out) const {
    for (const auto& l : lines()) out << l << '\n';
}

}  // namespace zv::sdks
