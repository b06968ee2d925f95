#pragma once
// The headless driver: runs a small script against the application's window
// instead of a person at a screen. One command a line; blank lines and lines
// starting with '#' are skipped; arguments with blanks go in double quotes
// (\" and \\ inside).
//
//   wait SECONDS             run the main queue for that long
//   wait-for WHAT [TIMEOUT]  until WHAT is visible (default 10 s)
//   tap WHAT                 tap the visible WHAT
//     where WHAT is a text a view shows, #ID a view's accessibility
//     identifier, or @CLASS the root view of a controller of that class,
//     looked for on the screens in sight (not under a full-screen one)
//   wait-settled [TIMEOUT]   until no image is loading and nothing moves
//                            (transitions, animations; default 10 s)
//   wait-playing [SECONDS] [TIMEOUT]
//                            until a player on screen has played SECONDS
//                            (default 1) of its media (default 10 s)
//   drag X1 Y1 X2 Y2         one touch dragged between two points of the
//                            window (a left-edge swipe back, a sheet swiped
//                            down)
//   type TEXT                type into the text field being edited
//   return                   press return in it
//   dump [FILE]              the window's view tree as JSON (stdout without FILE)
//   calls [FILE]             what the application asked of the SDK layers
//   screenshot FILE.png      the window as it looks now (at the main
//                            queue's clock) as a PNG; video included
//   permissions grant|deny   how permission requests are answered from now on
//   quit                     stop here
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/uikit.h"

namespace zv::render {
class Renderer;
}

namespace zv::app {

class HeadlessDriver {
public:
    static constexpr double kDefaultWaitForTimeout = 10.0;

    HeadlessDriver(ui::Window& window, std::ostream& out, std::ostream& err);
    ~HeadlessDriver();

    // Runs the script; 0 when every command ran, 1 after the first failing
    // one (reported on `err` as "NAME:LINE: message").
    int run(const std::string& scriptText, const std::string& scriptName);

    // A command line split into words; false (with `error`) on an open quote.
    static bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& error);

private:
    // Runs the main queue for `seconds` on its clock, or until `done`.
    bool runFor(double seconds, const std::function<bool()>& done);
    // The views of the controllers on screen, the top one first.
    std::vector<std::shared_ptr<ui::View>> screenRoots() const;
    std::shared_ptr<ui::View> findVisible(const std::string& what) const;
    // Empty when the command ran; the reason otherwise. Sets `quit`.
    std::string runCommand(const std::vector<std::string>& words, bool& quit);

    ui::Window& window_;
    std::ostream& out_;
    std::ostream& err_;
    // Made by the first screenshot: setting up its fonts takes a while.
    std::unique_ptr<render::Renderer> renderer_;
};

}  // namespace zv::app
