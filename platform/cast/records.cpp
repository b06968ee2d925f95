// The plain data of casting: media descriptions, and receivers as configuration
// and DNS-SD records name them.
#include <cctype>
#include <sstream>

#include "platform/cast/cast.h"
#include "platform/cast/dnssd.h"

namespace zv::cast {

// Unknown, and any value outside the four cases, gives "UNKNOWN".
const char* streamTypeName(MediaStreamType type) {
    switch (type) {
    case MediaStreamType::None: return "NONE";
    case MediaStreamType::Buffered: return "BUFFERED";
    case MediaStreamType::Live: return "LIVE";
    case MediaStreamType::Unknown: break;
    }
    return "UNKNOWN";
}

// Returns a copy, or none when the key was never set.
std::optional<std::string> MediaMetadata::stringForKey(const std::string& key) const {
    auto it = strings_.find(key);
    if (it == strings_.end()) return std::nullopt;
    return it->second;
}

// Parses a comma-separated list of "name@host:port" entries. For example " Den@box:8009 " gives
// host "box", port 8009, id "box:8009" and name "Den"; without a name the friendly name is the id.
// Each bad entry is skipped and, when `rejected` is given, added to it trimmed.
std::vector<Device> parseConfiguredReceivers(const std::string& text, std::vector<std::string>* rejected) {
    std::vector<Device> out;
    std::string entry;
    auto reject = [&](const std::string& e) {
        if (rejected) rejected->push_back(e);
    };
    std::istringstream parts(text);
    while (std::getline(parts, entry, ',')) {
        const auto first = entry.find_first_not_of(" \t\n");
        // Entries that are blank or only whitespace are skipped without being rejected.
        if (first == std::string::npos) continue;
        entry = entry.substr(first, entry.find_last_not_of(" \t\n") - first + 1);
        std::string name, rest = entry;
        // The last '@' splits off the name, so a name may itself contain '@'.
        if (auto at = rest.rfind('@'); at != std::string::npos) {
            name = rest.substr(0, at);
            rest = rest.substr(at + 1);
        }
        std::string host, port;
        // A bracketed host such as "[::1]:8009" keeps its colons; the ']' must be followed
        // directly by ':'.
        if (!rest.empty() && rest[0] == '[') {
            auto close = rest.find(']');
            if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
                reject(entry);
                continue;
            }
            host = rest.substr(1, close - 1);
            port = rest.substr(close + 2);
        } else {
            // The last colon splits host from port, so an unbracketed IPv6 address would leave
            // part of its address in the host.
            auto colon = rest.rfind(':');
            if (colon == std::string::npos) {
                reject(entry);
                continue;
            }
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
        }
        int number = 0;
        // At most five digits keeps stoi within int, and the range check below then limits the
        // port to 1..65535.
        bool digits = !port.empty() && port.size() <= 5;
        for (char c : port) digits = digits && c >= '0' && c <= '9';
        if (digits) number = std::stoi(port);
        if (host.empty() || !digits || number < 1 || number > 65535) {
            reject(entry);
            continue;
        }
        Device d;
        d.host = host;
        d.port = number;
        // The id is the host:port text, without the name.
        d.id = rest;
        d.friendlyName = name.empty() ? rest : name;
        out.push_back(std::move(d));
    }
    return out;
}

namespace {
constexpr std::size_t kMaxName = 128;

// Refuses C0 controls and DEL; bytes of 0x80 and above pass, so UTF-8 names are kept.
bool printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// Cuts at kMaxName bytes without splitting a UTF-8 sequence.
std::string cut(std::string s) {
    if (s.size() <= kMaxName) return s;
    // Steps back over continuation bytes so a character that straddles the limit is dropped whole:
    // 127 ASCII bytes followed by a two-byte character cut to 127 bytes.
    std::size_t n = kMaxName;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
}
}  // namespace

// The instance name, cut to kMaxName bytes, prefixed with "dnssd:".
std::string dnssdDeviceId(const std::string& instanceName) { return "dnssd:" + cut(instanceName); }

std::optional<Device> deviceFromRecord(const std::string& instanceName, const std::string& address, int port,
                                       const std::vector<std::string>& txt) {
    // The address must be at most 64 characters and the port in 1..65535.
    if (instanceName.empty() || address.empty() || address.size() > 64 || port < 1 || port > 65535) return std::nullopt;
    // Only hex digits, '.', ':' and '%' are allowed, so only numeric IPv4 or IPv6 addresses with
    // an optional scope pass, never host names.
    for (char c : address)
        if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '%')) return std::nullopt;
    Device d;
    d.id = dnssdDeviceId(instanceName);
    d.host = address;
    d.port = port;
    std::string fn;
    // Only the first kMaxTxtEntries TXT entries are read; the last "fn=" among them wins, and a
    // bare "fn=" is ignored.
    for (std::size_t i = 0; i < txt.size() && i < kMaxTxtEntries; ++i) {
        const std::string& entry = txt[i];
        // Copying at most kMaxName+4 bytes keeps the copy bounded, and cut then trims it on a
        // character boundary.
        if (entry.size() > 3 && entry.compare(0, 3, "fn=") == 0) fn = entry.substr(3, kMaxName + 4);
    }
    fn = cut(fn);
    // An empty or unprintable fn falls back to the cut instance name.
    d.friendlyName = !fn.empty() && printable(fn) ? fn : cut(instanceName);
    // If the instance name is also unprintable, no device is made.
    if (!printable(d.friendlyName)) return std::nullopt;
    return d;
}

}  // namespace zv::cast
