// Alerts: presented like any controller, tapped through the input path,
// handlers after the alert has gone, text fields and disabled actions.
#include "fixture.h"

namespace zv::ui::testing {
namespace {

class AlertTest : public ViewModelTest {
protected:
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<RecordingController> screen;
    void SetUp() override {
        ViewModelTest::SetUp();
        screen = std::make_shared<RecordingController>("S", log);
        show(screen);
        log->clear();
    }
};

TEST_F(AlertTest, TheHandlerRunsAfterTheAlertHasClosed) {
    auto alert = AlertController::make("لا توجد شبكة", "تأكد من وجود شبكة انترنت لديك ⚠️", AlertController::Style::alert);
    bool handled = false;
    std::shared_ptr<ViewController> presentedDuringHandler = screen;
    alert->addAction(AlertAction::make("حاول مرة اخرى", AlertAction::Style::standard, [&](AlertAction& a) {
        handled = true;
        EXPECT_EQ(a.title(), "حاول مرة اخرى");
        presentedDuringHandler = screen->presentedViewController();
    }));
    screen->present(alert, true);
    advance(1);
    // An alert leaves the screen under it on screen: no calls to it.
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(window->topViewController(), alert);
    EXPECT_NE(findViewByText(window, "لا توجد شبكة"), nullptr);
    EXPECT_NE(findViewByText(window, "تأكد من وجود شبكة انترنت لديك ⚠️"), nullptr);

    ASSERT_TRUE(window->tap(findViewByText(window, "حاول مرة اخرى")));
    EXPECT_FALSE(handled);
    EXPECT_EQ(alert->view()->window(), nullptr);
    advance(AlertController::kDismissDuration);
    EXPECT_TRUE(handled);
    EXPECT_EQ(presentedDuringHandler, nullptr);
    EXPECT_EQ(window->topViewController(), screen);
}

TEST_F(AlertTest, AHandlerCanPresentTheNextAlert) {
    int shown = 0;
    std::function<void()> showAlert = [&] {
        ++shown;
        auto alert = AlertController::make("Failed", "", AlertController::Style::alert);
        alert->addAction(AlertAction::make("Retry", AlertAction::Style::standard, [&](AlertAction&) { showAlert(); }));
        screen->present(alert, true);
    };
    showAlert();
    advance(1);
    window->tap(findViewByText(window, "Retry"));
    advance(1);
    EXPECT_EQ(shown, 2);
    EXPECT_NE(std::dynamic_pointer_cast<AlertController>(screen->presentedViewController()), nullptr);
    // The first alert's views are gone; one "Retry" button on screen.
    EXPECT_EQ(findViewsByText(window, "Retry").size(), 1u);
}

TEST_F(AlertTest, DisabledActionsDoNothingUntilAFieldEnablesThem) {
    // The passcode prompt: "Unlock" enabled exactly at the 4-character code.
    auto alert = AlertController::make("Enter Passcode", "", AlertController::Style::alert);
    bool unlocked = false;
    auto unlock = AlertAction::make("Unlock", AlertAction::Style::destructive, [&](AlertAction&) { unlocked = true; });
    alert->addTextField([&](TextField& f) {
        f.setPlaceholder("Enter Passcode");
        f.setKeyboardType(KeyboardType::numberPad);
        f.setTextAlignment(TextAlignment::center);
        f.setTextContentType(TextContentType::oneTimeCode);
        std::weak_ptr<AlertAction> weakUnlock = unlock;
        f.addAction(
            [weakUnlock](Object* sender) {
                auto field = static_cast<TextField*>(sender);
                auto a = weakUnlock.lock();
                a->setEnabled(false);
                if (utf8Length(field->text()) != 4) return;
                if (field->text() == "1234") a->setEnabled(true);
            },
            ControlEvent::editingChanged);
    });
    alert->addAction(unlock);
    unlock->setEnabled(false);
    screen->present(alert, true);
    advance(1);
    // The field took the keyboard as the alert appeared.
    EXPECT_EQ(window->firstResponder(), alert->textFields()[0]);

    window->tap(findViewByText(window, "Unlock"));
    advance(1);
    EXPECT_FALSE(unlocked);
    EXPECT_EQ(window->topViewController(), alert);

    struct Step {
        const char* type;
        int deletes;
        bool enabled;
    };
    const Step steps[] = {{"123", 0, false}, {"4", 0, true}, {"5", 0, false}, {"", 1, true}, {"", 1, false}};
    for (const auto& s : steps) {
        window->typeText(s.type);
        window->deleteBackward(s.deletes);
        EXPECT_EQ(unlock->isEnabled(), s.enabled) << alert->textFields()[0]->text();
        EXPECT_EQ(unlock->button()->isEnabled(), s.enabled);
    }
    window->typeText("4");
    window->tap(findViewByText(window, "Unlock"));
    advance(1);
    EXPECT_TRUE(unlocked);
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_FALSE(alert->textFields()[0]->isEditing());
}

TEST_F(AlertTest, ActionsAreShownInPlatformOrder) {
    auto two = AlertController::make("t", "", AlertController::Style::alert);
    two->addAction(AlertAction::make("إرسال", AlertAction::Style::cancel));
    two->addAction(AlertAction::make("رجوع", AlertAction::Style::standard));
    two->loadViewIfNeeded();
    // Side by side, the cancel action first.
    auto send = two->actions()[0]->button();
    auto back = two->actions()[1]->button();
    EXPECT_LT(send->frame().x(), back->frame().x());
    EXPECT_EQ(send->frame().y(), back->frame().y());

    auto many = AlertController::make("Buffer Size", "The default cache size for streaming media.",
                                      AlertController::Style::alert);
    for (const char* t : {"3 Seconds", "10 Seconds", "20 Seconds"})
        many->addAction(AlertAction::make(t, AlertAction::Style::standard));
    many->addAction(AlertAction::make("Back", AlertAction::Style::destructive));
    many->loadViewIfNeeded();
    double lastY = -1;
    for (auto& a : many->actions()) {
        EXPECT_GT(a->button()->frame().y(), lastY);
        lastY = a->button()->frame().y();
    }
    EXPECT_EQ(many->actions()[3]->button()->currentTitleColor(), Color::systemRed());
}

TEST_F(AlertTest, ATapOutsideAnActionSheetChoosesCancel) {
    auto sheet = AlertController::make("", "", AlertController::Style::actionSheet);
    std::string chosen;
    sheet->addAction(AlertAction::make("Phone", AlertAction::Style::standard, [&](AlertAction& a) { chosen = a.title(); }));
    sheet->addAction(AlertAction::make("Cancel", AlertAction::Style::cancel, [&](AlertAction& a) { chosen = a.title(); }));
    screen->present(sheet, false);
    window->tap(Point{200, 100});
    advance(1);
    EXPECT_EQ(chosen, "Cancel");
}

}  // namespace
}  // namespace zv::ui::testing
