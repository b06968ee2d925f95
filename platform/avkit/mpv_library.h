#pragma once
// libmpv, loaded when the first player starts rather than with the program:
// it pulls in some two hundred libraries that a launch without video never
// needs. Only the functions the player uses.
//
// Threads: loading is safe from any thread (once); the player calls the
// functions on the main thread, and mpv's wakeup callback only posts there.
#include <mpv/client.h>
#include <mpv/render.h>

#include <string>

namespace zv::av::detail {

struct MpvLibrary {
    decltype(&::mpv_create) create;
    decltype(&::mpv_initialize) initialize;
    decltype(&::mpv_set_option_string) set_option_string;
    decltype(&::mpv_observe_property) observe_property;
    decltype(&::mpv_command_async) command_async;
    decltype(&::mpv_set_property_async) set_property_async;
    decltype(&::mpv_get_property) get_property;
    decltype(&::mpv_wait_event) wait_event;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
    decltype(&::mpv_terminate_destroy) terminate_destroy;
    decltype(&::mpv_error_string) error_string;
    decltype(&::mpv_render_context_create) render_context_create;
    decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback;
    decltype(&::mpv_render_context_update) render_context_update;
    decltype(&::mpv_render_context_render) render_context_render;
    decltype(&::mpv_render_context_free) render_context_free;
};

// Loads the library once (thread-safe). Null when it cannot be loaded or
// lacks a function; `error` then says why.
const MpvLibrary* mpvLibrary(std::string* error = nullptr);

}  // namespace zv::av::detail
