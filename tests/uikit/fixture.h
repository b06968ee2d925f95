#pragma once
// A window on the virtual clock, with the shared platform state reset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/runloop.h"
#include "platform/uikit/uikit.h"
#include "tests/support/platform_reset.h"

namespace zv::ui::testing {

class ViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::resetPlatform();
        window = std::make_shared<Window>();
    }
    void TearDown() override {
        window.reset();
        test_support::resetPlatform();
    }
    // Shows `root` in the window.
    void show(const std::shared_ptr<ViewController>& root) {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void advance(double seconds) { MainQueue::main().advance(seconds); }
    // The centre of a view in window coordinates.
    Point centerOf(const std::shared_ptr<View>& v) {
        return v->convertPointTo(v->bounds().center(), nullptr);
    }

    std::shared_ptr<Window> window;
};

// Records lifecycle calls as "name.call" into a shared log.
class RecordingController : public ViewController {
public:
    RecordingController(std::string name, std::shared_ptr<std::vector<std::string>> log)
        : name_(std::move(name)), log_(std::move(log)) {}
    void viewDidLoad() override { log("viewDidLoad"); }
    void viewWillAppear(bool) override { log("viewWillAppear"); }
    void viewDidAppear(bool) override { log("viewDidAppear"); }
    void viewWillDisappear(bool) override { log("viewWillDisappear"); }
    void viewDidDisappear(bool) override { log("viewDidDisappear"); }
    void prepare(StoryboardSegue& segue, Object*) override {
        log("prepare:" + segue.identifier());
        if (onPrepare) onPrepare(segue);
    }
    void log(const std::string& what) { log_->push_back(name_ + "." + what); }
    const std::string& name() const { return name_; }
    std::function<void(StoryboardSegue&)> onPrepare;

private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> log_;
};

using Log = std::vector<std::string>;

}  // namespace zv::ui::testing

namespace zv::ui {
// Readable values in failure messages.
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << "}";
}
inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }
inline void PrintTo(const IndexPath& ip, std::ostream* os) { *os << "[" << ip.section << ", " << ip.item << "]"; }
}  // namespace zv::ui
