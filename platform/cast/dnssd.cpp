/*
 * Runs an Avahi client on an Avahi threaded poll. Once the daemon reports it is running, a browser
 * for kReceiverServiceType starts. Each new instance gets a resolver, and each resolved record
 * that deviceFromRecord accepts becomes deviceFound; each removal becomes deviceLost. Callbacks
 * run on Avahi's thread and reach the context only through Impl::post, which hands the work to the
 * main queue. When the daemon fails or reconnects, the browser is dropped and every device whose
 * id starts with "dnssd:" is reported lost; a new browser is made when the client runs again.
 */
#include "platform/cast/dnssd.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <iostream>
#include <utility>

#include "platform/runloop/runloop.h"

namespace zv::cast {

struct DnsSdBrowser::Impl {
    CastContext* context = nullptr;  // main thread only
    // The destructor sets this false first, and each posted closure checks it along with the weak
    // lock before it touches the context.
    bool alive = true;               // main thread only
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    // Closures hold this weak pointer rather than a strong one, so Impl lives no longer than
    // impl_.
    std::weak_ptr<Impl> self;

    void post(std::function<void(CastContext&)> fn) {
        dispatchMain([weak = self, fn = std::move(fn)] {
            ZV_ASSERT_MAIN_THREAD();
            auto me = weak.lock();
            if (me && me->alive && me->context) fn(*me->context);
        });
    }
};

namespace {

void resolved(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char* name,
              const char*, const char*, const char*, const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
              AvahiLookupResultFlags, void* userdata) {
    auto* impl = static_cast<DnsSdBrowser::Impl*>(userdata);
    // On a failed lookup nothing is posted, but the resolver is still freed below.
    if (event == AVAHI_RESOLVER_FOUND && name && address) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        std::vector<std::string> entries;
        // At most kMaxTxtEntries TXT strings are read, and each is cut to 1024 bytes.
        for (AvahiStringList* l = txt; l && entries.size() < kMaxTxtEntries; l = avahi_string_list_get_next(l))
            entries.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(l)),
                                 std::min<std::size_t>(avahi_string_list_get_size(l), 1024));
        if (auto device = deviceFromRecord(name, text, port, entries))
            impl->post([d = *device](CastContext& c) { c.deviceFound(d); });
    }
    // The resolver is freed on every event, whether found or failed, so each resolver serves one
    // answer.
    avahi_service_resolver_free(r);
}

void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
             const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
    auto* impl = static_cast<DnsSdBrowser::Impl*>(userdata);
    if (!name) return;
    if (event == AVAHI_BROWSER_NEW) {
        // One resolver is made per new instance, and resolved frees it.
        if (!avahi_service_resolver_new(impl->client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                        AvahiLookupFlags(0), resolved, impl))
            std::cerr << "cast: cannot resolve " << name << std::endl;
    } else if (event == AVAHI_BROWSER_REMOVE) {
        impl->post([id = dnssdDeviceId(name)](CastContext& c) { c.deviceLost(id); });
    }
}

void clientChanged(AvahiClient* client, AvahiClientState state, void* userdata) {
    auto* impl = static_cast<DnsSdBrowser::Impl*>(userdata);
    // The callback can run inside avahi_client_new before that call returns, so the client pointer
    // is stored here as well.
    impl->client = client;
    // The !impl->browser test keeps a repeated RUNNING state from creating a second browser.
    if (state == AVAHI_CLIENT_S_RUNNING && !impl->browser) {
        impl->browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kReceiverServiceType,
                                                  nullptr, AvahiLookupFlags(0), browsed, impl);
    } else if (state == AVAHI_CLIENT_FAILURE || state == AVAHI_CLIENT_CONNECTING) {
        // The daemon went away: what it found is gone with it.
        if (impl->browser) {
            avahi_service_browser_free(impl->browser);
            impl->browser = nullptr;
        }
        impl->post([](CastContext& c) {
            // The ids are gathered first, so no deviceLost call happens while devices() is being
            // walked.
            std::vector<std::string> ids;
            for (const Device& d : c.devices())
                if (d.id.rfind("dnssd:", 0) == 0) ids.push_back(d.id);
            for (const auto& id : ids) c.deviceLost(id);
        });
    }
}

}  // namespace

DnsSdBrowser::DnsSdBrowser(CastContext* context) : impl_(std::make_shared<Impl>()) {
    impl_->context = context;
    impl_->self = impl_;
    impl_->poll = avahi_threaded_poll_new();
    // With no poll there is no discovery; the destructor skips the null members.
    if (!impl_->poll) return;
    int error = 0;
    // NO_FAIL: with no daemon yet, wait for one rather than give up.
    impl_->client = avahi_client_new(avahi_threaded_poll_get(impl_->poll), AVAHI_CLIENT_NO_FAIL, clientChanged,
                                     impl_.get(), &error);
    if (!impl_->client) {
        // told is static, so this failure is printed once per process, however many browsers are
        // made.
        static bool told = false;
        if (!std::exchange(told, true)) std::cerr << "cast: no DNS-SD discovery: " << avahi_strerror(error) << std::endl;
        return;
    }
    // Avahi's own thread starts here, and from then on the callbacks arrive on it.
    avahi_threaded_poll_start(impl_->poll);
}

DnsSdBrowser::~DnsSdBrowser() {
    impl_->alive = false;
    // Stopping the poll first joins Avahi's thread, so no callback runs while the client is freed.
    if (impl_->poll) avahi_threaded_poll_stop(impl_->poll);
    if (impl_->client) avahi_client_free(impl_->client);  // frees its browsers and resolvers
    if (impl_->poll) avahi_threaded_poll_free(impl_->poll);
}

}  // namespace zv::cast
