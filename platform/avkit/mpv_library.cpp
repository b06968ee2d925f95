#include "platform/avkit/mpv_library.h"

#include <dlfcn.h>
#include <malloc.h>

#include <mutex>

namespace zv::av::detail {

namespace {

struct Loaded {
    MpvLibrary api{};
    bool ok = false;
    std::string error;
};

template <class F>
bool bind(void* handle, const char* name, F& out, std::string& error) {
    out = reinterpret_cast<F>(::dlsym(handle, name));
    if (!out) error = std::string("libmpv lacks ") + name;
    return out != nullptr;
}

// mpv's decoder threads allocate frame buffers of a few MB each. glibc
// raises its mmap threshold past such a size once one is freed, and from
// then on keeps them in its per-thread arenas after the player has gone
// (+144 MB after 20 episodes). A fixed threshold keeps them mmapped, so
// freeing one gives it back; set once, before the first player runs.
constexpr int kMmapThreshold = 256 * 1024;

Loaded load() {
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    Loaded l;
    // The runtime library's name first; the development link as a fallback.
    void* handle = nullptr;
    for (const char* name : {"libmpv.so.2", "libmpv.so.1", "libmpv.so"}) {
        handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle) break;
    }
    if (!handle) {
        const char* why = ::dlerror();
        l.error = std::string("libmpv could not be loaded") + (why ? std::string(": ") + why : std::string());
        return l;
    }
    // Never closed: mpv's threads may outlive any player.
    MpvLibrary& a = l.api;
    std::string& e = l.error;
    l.ok = bind(handle, "mpv_create", a.create, e) && bind(handle, "mpv_initialize", a.initialize, e) &&
           bind(handle, "mpv_set_option_string", a.set_option_string, e) &&
           bind(handle, "mpv_observe_property", a.observe_property, e) &&
           bind(handle, "mpv_command_async", a.command_async, e) &&
           bind(handle, "mpv_set_property_async", a.set_property_async, e) &&
           bind(handle, "mpv_get_property", a.get_property, e) && bind(handle, "mpv_wait_event", a.wait_event, e) &&
           bind(handle, "mpv_set_wakeup_callback", a.set_wakeup_callback, e) &&
           bind(handle, "mpv_terminate_destroy", a.terminate_destroy, e) &&
           bind(handle, "mpv_error_string", a.error_string, e) &&
           bind(handle, "mpv_render_context_create", a.render_context_create, e) &&
           bind(handle, "mpv_render_context_set_update_callback", a.render_context_set_update_callback, e) &&
           bind(handle, "mpv_render_context_update", a.render_context_update, e) &&
           bind(handle, "mpv_render_context_render", a.render_context_render, e) &&
           bind(handle, "mpv_render_context_free", a.render_context_free, e);
    return l;
}

}  // namespace

const MpvLibrary* mpvLibrary(std::string* error) {
    static const Loaded loaded = load();
    if (!loaded.ok && error) *error = loaded.error;
    return loaded.ok ? &loaded.api : nullptr;
}

}  // namespace zv::av::detail
