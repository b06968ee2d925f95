// The thread rule: in debug builds, the entry points that a worker thread
// could reach by mistake stop the process at once when called off the main
// thread, naming the function.
#include <thread>

#include "fixture.h"
#include "platform/foundation/notification_center.h"

namespace zv::ui::testing {
namespace {

// Runs `body` on a worker thread and waits for it.
void offMain(const std::function<void()>& body) { std::thread(body).join(); }

class ThreadRuleTest : public ViewModelTest {
protected:
    void SetUp() override {
#ifdef NDEBUG
        GTEST_SKIP() << "the thread rule is checked in debug builds only";
#endif
        // The child re-runs this test alone, so no other thread is about.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ViewModelTest::SetUp();
        root = std::make_shared<ViewController>();
        show(root);
    }
    std::shared_ptr<ViewController> root;
};

TEST_F(ThreadRuleTest, EntryPointsReachedFromAnotherThreadStopTheProcess) {
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    auto w = window;
    auto r = root;
    const Case cases[] = {
        {"input", [w] { w->touchDown(Point{10, 10}); }},
        {"typing", [w] { w->typeText("a"); }},
        {"a subview", [r] { r->view()->addSubview(std::make_shared<View>()); }},
        {"layout", [r] { r->view()->setNeedsLayout(); }},
        {"presenting", [r] { r->present(std::make_shared<ViewController>(), false); }},
        {"a notification", [] { NotificationCenter::defaultCenter().post("ping"); }},
        {"draining the main queue", [] { MainQueue::main().runUntilIdle(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(offMain(c.call), "called off the main thread");
    }
    // The same calls are fine on the main thread.
    for (const auto& c : cases) c.call();
}

}  // namespace
}  // namespace zv::ui::testing
