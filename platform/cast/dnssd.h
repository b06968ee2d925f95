#pragma once
// Receivers found by DNS-SD through the desktop's Avahi daemon. Browses on
// Avahi's own thread; every find and loss reaches the context on the main
// queue. Without a daemon it waits quietly for one to appear.
//
// Threads: made and destroyed on the main thread; Avahi's thread only posts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cast/cast.h"

namespace zv::cast {

inline constexpr const char* kReceiverServiceType = "_googlecast._tcp";
// TXT strings read from one record, at most.
inline constexpr std::size_t kMaxTxtEntries = 64;

// A device from one resolved DNS-SD record: the service instance name, the
// host's address, the port and the TXT strings ("key=value"). The friendly
// name comes from the "fn" key, else the instance name. Long or odd values
// are cut or refused; none for a record not worth listing.
std::optional<Device> deviceFromRecord(const std::string& instanceName, const std::string& address, int port,
                                       const std::vector<std::string>& txt);

class DnsSdBrowser {
public:
    explicit DnsSdBrowser(CastContext* context);
    ~DnsSdBrowser();
    DnsSdBrowser(const DnsSdBrowser&) = delete;
    DnsSdBrowser& operator=(const DnsSdBrowser&) = delete;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// The device id a DNS-SD instance name maps to.
std::string dnssdDeviceId(const std::string& instanceName);

}  // namespace zv::cast
