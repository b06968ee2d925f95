#pragma once
// SDL2, loaded when the first window opens rather than with the program: a
// headless run never maps it (nor the display libraries under it). Only the
// functions the shell uses.
#include <SDL.h>

#include <string>

namespace zv::shell::detail {

#define ZV_SDL_FUNCTIONS(X) \
    X(CreateRenderer) \
    X(CreateTexture) \
    X(CreateWindow) \
    X(DestroyRenderer) \
    X(DestroyTexture) \
    X(DestroyWindow) \
    X(GetError) \
    X(GetRendererOutputSize) \
    X(GetWindowID) \
    X(GetWindowSize) \
    X(InitSubSystem) \
    X(LockTexture) \
    X(PollEvent) \
    X(PushEvent) \
    X(QueryTexture) \
    X(QuitSubSystem) \
    X(RegisterEvents) \
    X(RenderClear) \
    X(RenderCopy) \
    X(RenderPresent) \
    X(RenderReadPixels) \
    X(RenderSetLogicalSize) \
    X(SetHint) \
    X(SetRenderDrawColor) \
    X(SetWindowSize) \
    X(StartTextInput) \
    X(StopTextInput) \
    X(UnlockTexture) \
    X(UpdateTexture) \
    X(WaitEventTimeout)

struct SdlLibrary {
#define ZV_SDL_MEMBER(name) decltype(&::SDL_##name) name;
    ZV_SDL_FUNCTIONS(ZV_SDL_MEMBER)
#undef ZV_SDL_MEMBER
};

// Loads the library once (thread-safe). Null when it cannot be loaded or
// lacks a function; `error` then says why.
const SdlLibrary* sdlLibrary(std::string* error = nullptr);

}  // namespace zv::shell::detail
