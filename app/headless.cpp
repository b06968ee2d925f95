#include "app/headless.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/avkit/player_view_controller.h"
#include "platform/images/image_loader.h"
#include "platform/permissions/permissions.h"
#include "platform/render/renderer.h"
#include "platform/runloop/runloop.h"
#include "platform/sdks/call_log.h"

namespace zv::app {

namespace {

bool parseSeconds(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !(v >= 0) || v > 24 * 3600) return false;
    out = v;
    return true;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// No hidden or transparent view on the way up to the window.
bool showsOnScreen(const ui::View& view) {
    for (const ui::View* v = &view; v; v = v->superviewRaw())
        if (v->isHidden() || v->alpha() < 0.01) return false;
    return view.window() != nullptr;
}

}  // namespace

HeadlessDriver::HeadlessDriver(ui::Window& window, std::ostream& out, std::ostream& err)
    : window_(window), out_(out), err_(err) {}

HeadlessDriver::~HeadlessDriver() = default;

bool HeadlessDriver::splitWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\' && i < line.size()) d = line[i++];
                word += d;
            }
            if (!closed) {
                error = "unterminated quote";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return true;
}

bool HeadlessDriver::runFor(double seconds, const std::function<bool()>& done) {
    auto& queue = MainQueue::main();
    if (!queue.usesVirtualClock()) return queue.runUntil(done, seconds);
    // Virtual time moves in small steps; each step also lets answers from
    // other threads (the network) arrive.
    constexpr double kStep = 0.05;
    double end = queue.now() + seconds;
    for (;;) {
        if (queue.runUntil(done, 0.01)) return true;
        double left = end - queue.now();
        if (left <= 0) return done();
        queue.advance(left < kStep ? left : kStep);
    }
}

std::vector<std::shared_ptr<ui::View>> HeadlessDriver::screenRoots() const {
    // The top controller's view, and below it every presenter that a
    // presentation leaves in sight (alerts, sheets), down to the first one
    // that covers the screen.
    std::vector<std::shared_ptr<ui::View>> roots;
    auto stack = window_.presentationStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (auto view = (*it)->viewIfLoaded()) roots.push_back(view);
        if (it + 1 != stack.rend() && ui::ViewController::coversPresenter((*it)->effectivePresentationStyle())) break;
    }
    return roots;
}

std::shared_ptr<ui::View> HeadlessDriver::findVisible(const std::string& what) const {
    for (const auto& root : screenRoots()) {
        std::shared_ptr<ui::View> found;
        if (what.size() > 1 && what[0] == '#') {
            auto view = ui::findViewByIdentifier(root, what.substr(1));
            if (view && showsOnScreen(*view)) found = view;
        } else if (what.size() > 1 && what[0] == '@') {
            ui::forEachView(root, [&](const std::shared_ptr<ui::View>& v) {
                auto vc = v->owningViewController();
                if (vc && what.compare(1, std::string::npos, vc->className()) == 0 && showsOnScreen(*v)) {
                    found = v;
                    return false;
                }
                return true;
            });
        } else if (showsOnScreen(*root)) {
            found = ui::findViewByText(root, what, true);
        }
        if (found) return found;
    }
    return nullptr;
}

std::string HeadlessDriver::runCommand(const std::vector<std::string>& words, bool& quit) {
    const std::string& command = words[0];
    const std::size_t args = words.size() - 1;
    auto arity = [&](std::size_t min, std::size_t max, const char* usage) -> std::string {
        if (args < min || args > max) return std::string("usage: ") + usage;
        return {};
    };

    if (command == "wait") {
        if (auto e = arity(1, 1, "wait SECONDS"); !e.empty()) return e;
        double seconds = 0;
        if (!parseSeconds(words[1], seconds)) return "not a number of seconds: " + words[1];
        runFor(seconds, [] { return false; });
        return {};
    }
    if (command == "wait-for") {
        if (auto e = arity(1, 2, "wait-for WHAT [TIMEOUT]"); !e.empty()) return e;
        double timeout = kDefaultWaitForTimeout;
        if (args == 2 && !parseSeconds(words[2], timeout)) return "not a number of seconds: " + words[2];
        const std::string& text = words[1];
        if (runFor(timeout, [&] { return findVisible(text) != nullptr; })) return {};
        std::ostringstream message;
        message << "nothing visible shows " << quoted(text) << " after " << timeout << " s";
        return message.str();
    }
    if (command == "wait-settled") {
        if (auto e = arity(0, 1, "wait-settled [TIMEOUT]"); !e.empty()) return e;
        double timeout = kDefaultWaitForTimeout;
        if (args == 1 && !parseSeconds(words[1], timeout)) return "not a number of seconds: " + words[1];
        // Layout passes (which start image loads) are queued work: let them run first.
        MainQueue::main().runUntilIdle();
        auto settled = [&] {
            auto& queue = MainQueue::main();
            return images::ImageLoader::shared().pendingCount() == 0 && !window_.isTransitioning() &&
                   window_.activeEffects(queue.now()).empty();
        };
        if (runFor(timeout, settled)) return {};
        std::ostringstream message;
        message << "the screen is still changing after " << timeout << " s";
        return message.str();
    }
    if (command == "wait-playing") {
        if (auto e = arity(0, 2, "wait-playing [SECONDS] [TIMEOUT]"); !e.empty()) return e;
        double played = 1.0;
        double timeout = kDefaultWaitForTimeout;
        if (args >= 1 && !parseSeconds(words[1], played)) return "not a number of seconds: " + words[1];
        if (args == 2 && !parseSeconds(words[2], timeout)) return "not a number of seconds: " + words[2];
        double seen = -1;
        bool done = runFor(timeout, [&] {
            for (const auto& root : screenRoots()) {
                bool reached = false;
                ui::forEachView(root, [&](const std::shared_ptr<ui::View>& v) {
                    auto video = std::dynamic_pointer_cast<av::PlayerView>(v);
                    if (!video || !video->player() || !showsOnScreen(*video)) return true;
                    seen = std::max(seen, video->player()->currentTime());
                    reached = seen >= played;
                    return !reached;
                });
                if (reached) return true;
            }
            return false;
        });
        if (done) return {};
        std::ostringstream message;
        if (seen < 0)
            message << "no player on screen after " << timeout << " s";
        else
            message << "the player reached " << seen << " s, not " << played << " s, in " << timeout << " s";
        return message.str();
    }
    if (command == "drag") {
        if (auto e = arity(4, 4, "drag X1 Y1 X2 Y2"); !e.empty()) return e;
        double v[4];
        for (int i = 0; i < 4; ++i) {
            const std::string& text = words[static_cast<std::size_t>(i) + 1];
            char* end = nullptr;
            v[i] = std::strtod(text.c_str(), &end);
            if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v[i]))
                return "not a coordinate: " + text;
        }
        window_.drag({v[0], v[1]}, {v[2], v[3]});
        MainQueue::main().runUntilIdle();
        return {};
    }
    if (command == "tap") {
        if (auto e = arity(1, 1, "tap WHAT"); !e.empty()) return e;
        auto view = findVisible(words[1]);
        if (!view) return "nothing visible shows " + quoted(words[1]);
        if (!window_.tap(view)) return quoted(words[1]) + " is covered or off screen";
        MainQueue::main().runUntilIdle();
        return {};
    }
    if (command == "type") {
        if (auto e = arity(1, 1, "type TEXT"); !e.empty()) return e;
        if (!window_.firstResponder()) return "no text field is being edited";
        window_.typeText(words[1]);
        MainQueue::main().runUntilIdle();
        return {};
    }
    if (command == "paste") {
        if (auto e = arity(1, 1, "paste TEXT"); !e.empty()) return e;
        if (!window_.firstResponder()) return "no text field is being edited";
        window_.paste(words[1]);
        MainQueue::main().runUntilIdle();
        return {};
    }
    if (command == "return") {
        if (auto e = arity(0, 0, "return"); !e.empty()) return e;
        if (!window_.firstResponder()) return "no text field is being edited";
        window_.pressReturn();
        MainQueue::main().runUntilIdle();
        return {};
    }
    if (command == "dump" || command == "calls") {
        if (auto e = arity(0, 1, command == "dump" ? "dump [FILE]" : "calls [FILE]"); !e.empty()) return e;
        std::string text;
        if (command == "dump") {
            text = ui::dumpViewTree(window_).dump(2) + "\n";
        } else {
            std::ostringstream lines;
            sdks::CallLog::shared().print(lines);
            text = lines.str();
        }
        if (args == 0) {
            out_ << text << std::flush;
            return {};
        }
        std::ofstream file(words[1], std::ios::binary | std::ios::trunc);
        file << text;
        file.close();
        if (!file) return "cannot write " + words[1];
        return {};
    }
    if (command == "screenshot") {
        if (auto e = arity(1, 1, "screenshot FILE.png"); !e.empty()) return e;
        if (!renderer_) renderer_ = std::make_unique<render::Renderer>();
        if (!renderer_->writePng(window_, words[1])) return "cannot write " + words[1];
        return {};
    }
    if (command == "permissions") {
        if (auto e = arity(1, 1, "permissions grant|deny"); !e.empty()) return e;
        if (words[1] == "grant")
            PermissionStore::shared().setPolicy(PromptPolicy::grant);
        else if (words[1] == "deny")
            PermissionStore::shared().setPolicy(PromptPolicy::deny);
        else
            return "usage: permissions grant|deny";
        return {};
    }
    if (command == "quit") {
        if (auto e = arity(0, 0, "quit"); !e.empty()) return e;
        quit = true;
        return {};
    }
    return "unknown command " + quoted(command);
}

int HeadlessDriver::run(const std::string& scriptText, const std::string& scriptName) {
    std::istringstream lines(scriptText);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::vector<std::string> words;
        std::string error;
        std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        bool quit = false;
        if (splitWords(line, words, error)) error = runCommand(words, quit);
        if (!error.empty()) {
            err_ << scriptName << ":" << number << ": " << error << std::endl;
            return 1;
        }
        if (quit) break;
    }
    return 0;
}

}  // namespace zv::app
