// Controls driven through the window's input path: target-action by event,
// switches, segments, text fields and the first responder, and how tap
// recognisers share touches with controls and cells.
#include "fixture.h"

namespace zv::ui::testing {
namespace {

class Screen1 : public ViewController {
public:
    Log events;
    void record(const std::string& e) { events.push_back(e); }
};

class ControlsTest : public ViewModelTest {
protected:
    std::shared_ptr<Screen1> screen = std::make_shared<Screen1>();
    void SetUp() override {
        ViewModelTest::SetUp();
        show(screen);
    }
    template <class T>
    std::shared_ptr<T> add(std::shared_ptr<T> v) {
        screen->view()->addSubview(v);
        return v;
    }
    void listen(Control& c, ControlEvents events, const std::string& name) {
        std::weak_ptr<Screen1> weak = screen;
        c.addTarget(std::weak_ptr<Object>(screen),
                    [weak, name](Object*) {
                        if (auto s = weak.lock()) s->record(name);
                    },
                    events);
    }
};

TEST_F(ControlsTest, AButtonSendsTouchUpInsideOnlyWhenReleasedInside) {
    auto button = add(std::make_shared<Button>(ButtonType::system, Rect{20, 100, 100, 44}));
    button->setTitle(std::string("Load"), ControlStates::normal);
    listen(*button, ControlEvent::touchDown, "down");
    listen(*button, ControlEvent::touchUpInside, "upInside");
    listen(*button, ControlEvent::touchUpOutside, "upOutside");
    listen(*button, ControlEvent::primaryActionTriggered, "primary");

    EXPECT_TRUE(window->tap(findViewByText(window, "Load")));
    EXPECT_EQ(screen->events, (Log{"down", "upInside", "primary"}));
    EXPECT_FALSE(button->isHighlighted());

    screen->events.clear();
    window->touchDown({30, 120});
    EXPECT_TRUE(button->isHighlighted());
    window->touchMoved({300, 400});
    EXPECT_FALSE(button->isHighlighted());
    window->touchUp({300, 400});
    EXPECT_EQ(screen->events, (Log{"down", "upOutside"}));

    screen->events.clear();
    button->setEnabled(false);
    window->tap(Point{30, 120});
    EXPECT_TRUE(screen->events.empty());
    EXPECT_EQ(button->currentTitleColor(), Color::systemGray());
}

TEST_F(ControlsTest, TitlesAndImagesFallBackToTheNormalState) {
    Button b(ButtonType::custom);
    b.setTitle(std::string("تحميل القائمة"), ControlStates::normal);
    b.setImage(Image::systemNamed("circle"), ControlStates::normal);
    b.setTitle(std::string("Busy"), ControlStates::disabled);
    EXPECT_EQ(b.currentTitle(), "تحميل القائمة");
    b.setSelected(true);
    EXPECT_EQ(b.currentTitle(), "تحميل القائمة");
    b.setEnabled(false);
    b.setSelected(false);
    EXPECT_EQ(b.currentTitle(), "Busy");
    EXPECT_EQ(b.currentImage().systemName(), "circle");
    b.setImage(Image::systemNamed("checkmark.circle.fill"), ControlStates::normal);
    EXPECT_EQ(b.currentImage().systemName(), "checkmark.circle.fill");
    EXPECT_EQ(b.titleLabel()->text(), "Busy");
}

TEST_F(ControlsTest, TargetsAreHeldWeakly) {
    auto button = add(std::make_shared<Button>(ButtonType::system, Rect{0, 100, 100, 44}));
    int calls = 0;
    {
        auto target = std::make_shared<Object>();
        button->addTarget(std::weak_ptr<Object>(target), [&](Object*) { ++calls; }, ControlEvent::touchUpInside);
        window->tap(Point{50, 120});
        EXPECT_EQ(calls, 1);
    }
    window->tap(Point{50, 120});
    EXPECT_EQ(calls, 1);
    button->addAction([&](Object* sender) { calls += sender == button.get() ? 10 : 100; },
                      ControlEvent::touchUpInside);
    window->tap(Point{50, 120});
    EXPECT_EQ(calls, 11);
}

TEST_F(ControlsTest, SwitchAndSegmentedControlReportValueChanges) {
    auto sw = add(std::make_shared<Switch>(Rect{20, 100, 51, 31}));
    listen(*sw, ControlEvent::valueChanged, "switch");
    window->tap(sw);
    EXPECT_TRUE(sw->isOn());
    sw->setOn(false, true);  // in code: no event
    EXPECT_EQ(screen->events, (Log{"switch"}));

    auto seg = add(std::make_shared<SegmentedControl>(std::vector<std::string>{"Account", "Playlist"}));
    seg->setFrame({20, 200, 200, 32});
    seg->setSelectedSegmentIndex(1);
    listen(*seg, ControlEvent::valueChanged, "segment");
    window->tap(Point{40, 210});
    EXPECT_EQ(seg->selectedSegmentIndex(), 0);
    window->tap(Point{40, 210});  // the selected segment again: no change
    EXPECT_EQ(screen->events, (Log{"switch", "segment"}));
    seg->setSemanticContentAttribute(SemanticContentAttribute::forceRightToLeft);
    window->tap(Point{40, 210});  // the left half is now the second segment
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
}

class FieldDelegate : public Object, public TextFieldDelegate {
public:
    Log calls;
    bool allowDigitsOnly = false;
    bool returns = false;
    bool textFieldShouldChangeCharacters(TextField& f, TextRange r, const std::string& s) override {
        calls.push_back("change:" + std::to_string(r.location) + "," + std::to_string(r.length) + ":" + s);
        if (!allowDigitsOnly) return true;
        return s.empty() || (s[0] >= '0' && s[0] <= '9');
    }
    bool textFieldShouldReturn(TextField& f) override {
        calls.push_back("return");
        f.window()->endEditing(true);
        return returns;
    }
    void textFieldDidBeginEditing(TextField&) override { calls.push_back("begin"); }
    void textFieldDidEndEditing(TextField&) override { calls.push_back("end"); }
};

TEST_F(ControlsTest, TypingGoesToTheFirstResponderOneEditAtATime) {
    auto field = add(std::make_shared<TextField>(Rect{20, 100, 300, 40}));
    auto other = add(std::make_shared<TextField>(Rect{20, 200, 300, 40}));
    auto delegate = std::make_shared<FieldDelegate>();
    field->setDelegate(delegate);
    listen(*field, ControlEvent::editingChanged, "changed");
    listen(*field, ControlEvent::editingDidBegin, "didBegin");

    window->typeText("x");  // nobody is editing yet
    EXPECT_EQ(field->text(), "");

    window->tap(field);
    EXPECT_EQ(window->firstResponder(), field);
    EXPECT_TRUE(field->isEditing());
    window->typeText("ab١");
    EXPECT_EQ(field->text(), "ab١");
    EXPECT_EQ(screen->events, (Log{"didBegin", "changed", "changed", "changed"}));
    EXPECT_EQ(delegate->calls, (Log{"begin", "change:0,0:a", "change:1,0:b", "change:2,0:١"}));
    window->deleteBackward();
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(delegate->calls.back(), "change:2,1:");

    // A refused edit changes nothing and sends no event.
    delegate->allowDigitsOnly = true;
    screen->events.clear();
    window->typeText("z7");
    EXPECT_EQ(field->text(), "ab7");
    EXPECT_EQ(screen->events, (Log{"changed"}));
    // Setting text in code sends nothing.
    field->setText("1234");
    EXPECT_EQ(screen->events.size(), 1u);

    // Another field takes over; the first ends editing.
    window->tap(other);
    EXPECT_EQ(window->firstResponder(), other);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(delegate->calls.back(), "end");

    // A tap elsewhere does not end editing; endEditing does.
    window->tap(Point{200, 600});
    EXPECT_EQ(window->firstResponder(), other);
    screen->view()->endEditing(true);
    EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST_F(ControlsTest, ReturnAsksTheDelegate) {
    auto field = add(std::make_shared<TextField>(Rect{20, 100, 300, 40}));
    auto delegate = std::make_shared<FieldDelegate>();
    field->setDelegate(delegate);
    listen(*field, ControlEvent::editingDidEndOnExit, "exit");
    window->tap(field);
    window->pressReturn();
    // The delegate ended editing and answered false: no exit event.
    EXPECT_EQ(delegate->calls, (Log{"begin", "return", "end"}));
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_TRUE(screen->events.empty());
    delegate->returns = true;
    window->tap(field);
    window->pressReturn();
    EXPECT_EQ(screen->events, (Log{"exit"}));
}

TEST_F(ControlsTest, ATapRecogniserLeavesControlTapsToTheControl) {
    auto button = add(std::make_shared<Button>(ButtonType::system, Rect{20, 100, 100, 44}));
    listen(*button, ControlEvent::touchUpInside, "button");
    int taps = 0;
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addAction([&](Object*) { ++taps; });
    screen->view()->addGestureRecognizer(tap);
    window->tap(button);
    EXPECT_EQ(screen->events, (Log{"button"}));
    EXPECT_EQ(taps, 0);
    window->tap(Point{200, 500});
    EXPECT_EQ(taps, 1);
}

// A grid under a tap recogniser, as the search and sign-in screens have.
class OneCellSource : public Object, public CollectionViewDataSource, public CollectionViewDelegate {
public:
    int selections = 0;
    int numberOfItemsInSection(CollectionView&, int) override { return 4; }
    std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView& cv, const IndexPath& ip) override {
        return cv.dequeueReusableCell("c", ip);
    }
    void didSelectItemAt(CollectionView&, const IndexPath&) override { ++selections; }
};

TEST_F(ControlsTest, TapRecognisersCancelCellSelectionUnlessToldNotTo) {
    auto source = std::make_shared<OneCellSource>();
    auto cv = add(std::make_shared<CollectionView>(Rect{0, 100, 390, 400}));
    cv->flowLayout()->setItemSize({100, 100});
    cv->registerClass<CollectionViewCell>("c");
    cv->setDataSource(source);
    cv->setDelegate(source);
    int dismissed = 0;
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addAction([&](Object*) { ++dismissed; });
    screen->view()->addGestureRecognizer(tap);

    window->tap(Point{50, 150});
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(source->selections, 0);

    tap->setCancelsTouchesInView(false);
    window->tap(Point{50, 150});
    EXPECT_EQ(dismissed, 2);
    EXPECT_EQ(source->selections, 1);
}

TEST_F(ControlsTest, ActivityIndicatorHidesWhenStopped) {
    ActivityIndicatorView indicator;
    EXPECT_TRUE(indicator.isHidden());
    indicator.startAnimating();
    EXPECT_FALSE(indicator.isHidden());
    EXPECT_TRUE(indicator.isAnimating());
    indicator.stopAnimating();
    EXPECT_TRUE(indicator.isHidden());
    indicator.setHidesWhenStopped(false);
    indicator.setHidden(false);
    indicator.stopAnimating();
    EXPECT_FALSE(indicator.isHidden());
}

}  // namespace
}  // namespace zv::ui::testing
