/*
 * Keeps the "VIPqueries" map in memory behind a mutex and mirrors every accepted write to a JSON
 * file. load reads and validates the file once. decode accepts only an object of push-id keys
 * whose children are query, date, token or ip with string values within the size bound, and
 * rejects the whole text otherwise. put validates key, child and body and refuses to overwrite an
 * existing child without operator access. It writes the complete next map to disk and only then
 * swaps it in, so memory never holds a value the file lacks. read and snapshot copy the map under
 * the lock.
 */
#include "tools/service/query_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <stdexcept>

namespace zv::service {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The 64 characters a push id is made of. isPushId also requires exactly 20 of them, so a
// 20-character key containing '/' or '.' is refused, as is a 19-character one.
constexpr std::string_view kPushIdAlphabet = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
// The four children a key may have. The transparent std::less<> lets count look up any string-like
// type.
const std::set<std::string, std::less<>> kChildren = {"query", "date", "token", "ip"};

// The single 401 body given for every rule the store refuses, whichever rule it was.
QueryStore::Answer denied() { return {401, json{{"error", "Permission denied"}}}; }
QueryStore::Answer invalid(const std::string& why) { return {400, json{{"error", why}}}; }

}  // namespace

bool isPushId(std::string_view key) {
    return key.size() == 20 && key.find_first_not_of(kPushIdAlphabet) == std::string_view::npos;
}

QueryStore::QueryStore(fs::path file) : file_(std::move(file)) {}

std::optional<VipQueries> QueryStore::decode(std::string_view text) {
    if (text.size() > kMaxFileBytes) return std::nullopt;
    // With exceptions off, malformed text yields a discarded value instead of throwing.
    const json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    VipQueries out;
    for (const auto& [key, children] : j.items()) {
        // One bad key, child or value rejects the whole text, not just that entry.
        if (!isPushId(key) || !children.is_object()) return std::nullopt;
        // A key whose object is empty still gets an entry, with no children.
        auto& stored = out[key];
        for (const auto& [child, value] : children.items()) {
            if (!kChildren.count(child) || !value.is_string()) return std::nullopt;
            const auto& s = value.get_ref<const std::string&>();
            if (s.size() > kMaxValueBytes) return std::nullopt;
            stored[child] = s;
        }
    }
    return out;
}

std::string QueryStore::encode(const VipQueries& queries) {
    // One space of indent per level. Invalid UTF-8 is replaced rather than throwing, and a
    // trailing newline ends the file.
    return json(queries).dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

void QueryStore::load() {
    if (file_.empty()) return;
    std::error_code ec;
    // A missing file leaves the store empty. An error from exists is treated the same way, because
    // it then reports false.
    if (!fs::exists(file_, ec)) return;
    const auto size = fs::file_size(file_, ec);
    if (ec) throw std::runtime_error("cannot read " + file_.string());
    // Checked before reading, so the text to be decoded stays bounded; decode checks the same
    // bound again.
    if (size > kMaxFileBytes) throw std::runtime_error(file_.string() + ": larger than the database may be");
    std::ifstream in(file_, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file_.string());
    const std::string text(std::istreambuf_iterator<char>(in), {});
    auto decoded = decode(text);
    if (!decoded) throw std::runtime_error(file_.string() + ": not a stored \"VIPqueries\" node");
    // Locked only for the swap; reading and decoding happen outside the lock.
    std::lock_guard lock(mutex_);
    queries_ = std::move(*decoded);
}

bool QueryStore::persist(const VipQueries& queries) const {
    if (file_.empty()) return true;
    // A new file beside the old one, flushed, then put in its place: a crash
    // leaves the old node or the new one, never half of one.
    const fs::path temp = file_.string() + ".tmp";
    const std::string text = encode(queries);
    // Mode 0600: only the owning user can read or write the file.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // Zero or an error from write, EINTR included, abandons the write. The real file is left
        // untouched, since only the temporary was written.
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // The rename happens only after fsync succeeded; otherwise false, and put reports 500.
    return synced && ::rename(temp.c_str(), file_.c_str()) == 0;
}

QueryStore::Answer QueryStore::put(const std::string& key, const std::string& child, const std::string& body,
                                   bool operatorAccess) {
    // A key that is not a push id, or an unknown child, gets the same 401 as any broken rule, not
    // a 400.
    if (!isPushId(key) || !kChildren.count(child)) return denied();
    const json value = json::parse(body, nullptr, false);
    // Only a body that is not JSON at all gets 400, with the database's wording.
    if (value.is_discarded()) return invalid("Invalid data; couldn't parse JSON object, array, or value.");
    // Only strings, and not without bound, pass the node's rules.
    if (!value.is_string() || value.get_ref<const std::string&>().size() > kMaxValueBytes) return denied();
    const auto& text = value.get_ref<const std::string&>();

    std::lock_guard lock(mutex_);
    auto existing = queries_.find(key);
    // A child can be written once by anyone. Once it exists, only operator access may overwrite
    // it. A new child under an existing key is still allowed.
    if (!operatorAccess && existing != queries_.end() && existing->second.count(child)) return denied();
    // The change goes into a copy, so a failed persist leaves queries_ unchanged. The lock stays
    // held across the file write, so writes happen one at a time and in order.
    VipQueries next = queries_;
    next[key][child] = text;
    if (!persist(next)) return {500, json{{"error", "the database could not store the value"}}};
    queries_ = std::move(next);
    // Echoes the stored value: body "\"hi\"" gives 200 with the JSON string "hi".
    return {200, value};
}

QueryStore::Answer QueryStore::read(bool operatorAccess) const {
    if (!operatorAccess) return denied();
    std::lock_guard lock(mutex_);
    // An empty node reads as JSON null rather than {}.
    return {200, queries_.empty() ? json(nullptr) : json(queries_)};
}

VipQueries QueryStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

}  // namespace zv::service
