#pragma once
// The series front end's tabs as the user meets them: a storyboard scene in
// a key window, zorivel-service in-process on 127.0.0.1, the application's
// state in a temporary folder, the main queue on the virtual clock, touches
// and typing through the window's input path.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appstate/state.h"
#include "platform/rtdb/database.h"
#include "series/screens.h"
#include "tests/appcore/support.h"

namespace zv::app::tabs_test {

inline constexpr const char* kOperatorKey = "operator-key-of-the-tabs-tests";

class TabTest : public appcore_test::LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        rtdb::Database::database().configure(base + "/rtdb");
    }
    void TearDown() override {
        window_.reset();
        screen_.reset();
        LaunchTest::TearDown();
    }

    // The scene `id` as the root of a key window (a tab's scene is shown so).
    template <class Top>
    std::shared_ptr<Top> show(const std::string& id) {
        screen_ = appcore_test::mainStoryboard().instantiateViewController(id);
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(screen_);
        window_->makeKeyAndVisible();
        settle();
        if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(screen_))
            return std::dynamic_pointer_cast<Top>(nav->viewControllers().front());
        return std::dynamic_pointer_cast<Top>(screen_);
    }

    // Lets animations, transitions and queued layout finish; answers may
    // still be on their way (some tests hold them back on purpose).
    void settle() {
        test_support::settle(1, test_support::Answers::leftInFlight);
        window_->layoutIfNeeded();
    }

    bool tap(const std::shared_ptr<ui::View>& view) {
        if (!view || !window_->tap(view)) return false;
        settle();
        return true;
    }

    // The top presented controller, or the top of its navigation stack.
    template <class T>
    std::shared_ptr<T> topAs() const {
        auto top = window_->topViewController();
        if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top); nav && !nav->viewControllers().empty())
            top = nav->viewControllers().back();
        return std::dynamic_pointer_cast<T>(top);
    }

    // The button of the shown alert's action titled `title`.
    std::shared_ptr<ui::Button> alertButton(const std::string& title) const {
        auto alert = topAs<ui::AlertController>();
        if (!alert) return nullptr;
        for (const auto& action : alert->actions())
            if (action->title() == title) return action->button();
        return nullptr;
    }

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::ViewController> screen_;
};

// Texts of the visible cells of a grid of series tiles, row by row.
inline std::vector<std::string> tileTitles(ui::CollectionView& grid) {
    std::vector<std::string> titles;
    for (int i = 0; i < grid.numberOfItemsInSection(0); ++i) {
        auto tile = std::dynamic_pointer_cast<OneItemCell>(grid.cellForItem({0, i}));
        titles.push_back(tile && tile->name() ? tile->name()->text() : "<not shown>");
    }
    return titles;
}

}  // namespace zv::app::tabs_test
