#pragma once
// View helpers shared by the screens of both front ends: remote images in
// image views, Arabic-Indic digits, the edge swipe that leaves a screen,
// ending text editing, and the portrait lock.
#include <memory>
#include <optional>
#include <string>

#include "platform/images/image.h"
#include "platform/uikit/uikit.h"

namespace zv::app {

// Loads the image at `address` into `view` with a 0.4 s fade. An absent
// address, or one that does not parse as a URL, is ignored silently; a
// failed load prints the loader's error as one console line.
void loadImage(const std::shared_ptr<ui::ImageView>& view, const std::optional<std::string>& address);

// Empties `view` and drops the load it is waiting for, so that a late image
// of an earlier address cannot land in it.
void clearImage(const std::shared_ptr<ui::ImageView>& view);

// Every Western digit of `text` written as its Arabic-Indic digit.
std::string arabicDigits(const std::string& text);

// Adds a left-edge pan to the screen's root view whose end leaves the screen
// (`screenOut`). Each call adds one more recogniser.
void addSwipeBack(ui::ViewController& screen);
// Pops the screen's navigation stack (animated) when `recognizer` ended.
void screenOut(ui::ViewController& screen, ui::GestureRecognizer* recognizer);

// Ends whatever text editing goes on in the screen's root view.
void dismissKeyboard(ui::ViewController& screen);

// What the application delegate exposes so that screens below it can lock
// the interface orientation (the delegate lives above them).
class OrientationLocking {
public:
    virtual ~OrientationLocking() = default;
    // Interface orientations the application allows (an orientation mask).
    unsigned orientationLock = ui::InterfaceOrientationMask::all;
};

// The shared application's delegate as an orientation lock, or nullptr.
OrientationLocking* orientationLockOwner();

// Portrait only: the delegate's lock (when it has one) becomes 2 and the
// device's orientation is set to portrait.
void lockPortrait();

// A decoded image as the view model's image (pixels shared while both live).
ui::Image toImage(const images::ImagePtr& decoded);

// True when `text` parses as a URL reference (absolute or relative): not
// empty, only characters a URL may hold, every '%' starting an escape, and a
// well-formed scheme when it has one.
bool parsesAsUrl(const std::string& text);

}  // namespace zv::app
