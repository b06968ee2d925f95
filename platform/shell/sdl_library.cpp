/*
 * Opens the SDL2 shared library at run time, trying three file names in turn, and looks up every
 * function named in ZV_SDL_FUNCTIONS into one table. sdlLibrary does this once and gives each
 * caller the same table, or null and the reason it saved.
 */
#include "platform/shell/sdl_library.h"

#include <dlfcn.h>

namespace zv::shell::detail {

namespace {

struct Loaded {
    SdlLibrary api{};
    bool ok = false;
    std::string error;
};

// The first name dlopen accepts wins; when all three fail, dlerror describes the last failure
// only.
Loaded load() {
    Loaded l;
    void* handle = nullptr;
    for (const char* name : {"libSDL2-2.0.so.0", "libSDL2-2.0.so", "libSDL2.so"}) {
        handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle) break;
    }
    if (!handle) {
        const char* why = ::dlerror();
        l.error = std::string("SDL could not be loaded") + (why ? std::string(": ") + why : std::string());
        return l;
    }
    // Never closed: SDL's threads and its display connection live on.
    l.ok = true;
// Binding stops at the first missing symbol: later entries stay null, ok turns false and error
// names that function.
#define ZV_SDL_BIND(name)                                                                  \
    if (l.ok) {                                                                            \
        l.api.name = reinterpret_cast<decltype(l.api.name)>(::dlsym(handle, "SDL_" #name)); \
        if (!l.api.name) {                                                                 \
            l.ok = false;                                                                  \
            l.error = "SDL lacks SDL_" #name;                                              \
        }                                                                                  \
    }
    ZV_SDL_FUNCTIONS(ZV_SDL_BIND)
#undef ZV_SDL_BIND
    return l;
}

}  // namespace

const SdlLibrary* sdlLibrary(std::string* error) {
    // A function-local static: load runs once even if first calls race, and a failure is
    // remembered, not retried.
    static const Loaded loaded = load();
    if (!loaded.ok && error) *error = loaded.error;
    return loaded.ok ? &loaded.api : nullptr;
}

}  // namespace zv::shell::detail
