// The search tab: typing filters the catalogue by title on every change,
// the empty label fades, a result opens its series.
#include "tests/seriestabs/tabs_support.h"

namespace zv::app::tabs_test {
namespace {

// "é" as one code point and as "e" + a combining acute accent.
const std::string kComposedE = "\xC3\xA9";
const std::string kDecomposedE = "e\xCC\x81";
// "أ": Arabic alef with hamza above, and alef + a combining hamza above.
const std::string kComposedAlefHamza = "\xD8\xA3";
const std::string kDecomposedAlefHamza = "\xD8\xA7\xD9\x94";

class SearchTest : public TabTest {
protected:
    void SetUp() override {
        TabTest::SetUp();
        all_series() = {
            lt_ser{1, "باب الحارة", "", 1},
            lt_ser{2, "الحارة والحارة", "", 1},   // the text twice: one result
            lt_ser{3, "Cafe " + kDecomposedE + "toile", "", 1},
            lt_ser{4, "Caf" + kComposedE, "", 1},
            lt_ser{5, "Cafe", "", 1},
            lt_ser{6, kComposedAlefHamza + "يام", "", 2},
            lt_ser{7, kDecomposedAlefHamza + "سرار", "", 2},
            lt_ser{8, "باب الحارة", "", 2},       // a duplicate title: both, in catalogue order
            lt_ser{9, "ليالي", "", 2},
        };
    }

    std::shared_ptr<TwoViewController> open() {
        auto screen = show<TwoViewController>("searchNav");
        EXPECT_TRUE(screen && screen->mcv() && screen->find() && screen->none());
        return screen;
    }

    std::vector<std::int64_t> resultIds(const TwoViewController& screen) {
        std::vector<std::int64_t> ids;
        for (const auto& s : screen.rslt) ids.push_back(s.id.value_or(-1));
        return ids;
    }

    // Replaces the field's text through the keyboard: one change per code point.
    void retype(TwoViewController& screen, const std::string& text) {
        const auto& current = screen.find()->text();
        int codePoints = 0;
        for (unsigned char c : current) codePoints += (c & 0xC0) != 0x80;
        window_->deleteBackward(codePoints);
        window_->typeText(text);
        settle();
    }
};

TEST_F(SearchTest, TheFieldIsFocusedOnEveryAppearanceAndReturnClosesTheKeyboard) {
    auto screen = open();
    EXPECT_TRUE(screen->find()->isFirstResponder());
    EXPECT_EQ(screen->none()->alpha(), 0);  // nothing searched yet: the storyboard's alpha
    EXPECT_EQ(screen->mcv()->numberOfItemsInSection(0), 0);

    window_->pressReturn();
    settle();
    EXPECT_FALSE(screen->find()->isFirstResponder());

    // A tap elsewhere closes the keyboard too and still reaches a tile.
    screen->find()->becomeFirstResponder();
    retype(*screen, "ليالي");
    ASSERT_EQ(resultIds(*screen), (std::vector<std::int64_t>{9}));
    ASSERT_TRUE(tap(screen->mcv()->cellForItem({0, 0})));
    auto page = topAs<OneeViewController>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->this_ser, all_series()[8]);

    // Back again: the same results, and the keyboard opens again.
    ASSERT_TRUE(tap(page->bck()));
    ASSERT_EQ(topAs<TwoViewController>(), screen);
    EXPECT_TRUE(screen->find()->isFirstResponder());
    EXPECT_EQ(resultIds(*screen), (std::vector<std::int64_t>{9}));
}

TEST_F(SearchTest, EveryChangeFiltersTheCatalogueLikeContainsWithoutOptions) {
    auto screen = open();
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::int64_t> ids;
    };
    const std::vector<Case> cases = {
        {"a title word", "الحارة", {1, 2, 8}},
        {"one blank matches every title holding one", " ", {1, 2, 3, 8}},
        {"letter case counts", "cafe", {}},
        {"a prefix", "Caf", {3, 4, 5}},
        {"composed query, decomposed title", "Cafe " + kComposedE, {3}},
        {"decomposed query, composed title", "Caf" + kDecomposedE, {4}},
        {"a bare letter is not found inside an accented one", "Cafe", {3, 5}},
        {"composed Arabic query, decomposed title", kComposedAlefHamza + "سرار", {7}},
        {"decomposed Arabic query, composed title", kDecomposedAlefHamza + "يام", {6}},
        {"a bare alef is not found inside one with hamza", "\xD8\xA7" "يام", {}},
        {"nothing matches", "غير موجود", {}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window_->clearEffects();
        const double before = screen->none()->alpha();
        retype(*screen, c.text);
        EXPECT_EQ(screen->find()->text(), c.text);
        EXPECT_EQ(resultIds(*screen), c.ids);
        std::vector<std::string> titles;
        for (auto id : c.ids) titles.emplace_back(all_series()[static_cast<std::size_t>(id - 1)].title);
        EXPECT_EQ(tileTitles(*screen->mcv()), titles);

        // The label fades over 0.5 s: out with results, in without.
        const double alpha = c.ids.empty() ? 1 : 0;
        EXPECT_EQ(screen->none()->alpha(), alpha);
        if (before == alpha) continue;
        bool faded = false;
        for (const auto& e : window_->effects())
            if (e.view.lock() == screen->none() && e.property == ui::AnimatedProperty::alpha) {
                EXPECT_DOUBLE_EQ(e.duration, 0.5);
                faded = faded || e.to == ui::AnimatedValue(alpha);
            }
        EXPECT_TRUE(faded);
    }
}

TEST_F(SearchTest, EachKeystrokeReplacesTheResultsOfThePreviousOne) {
    auto screen = open();
    appcore_test::CoutCapture console;
    window_->typeText("باب");
    settle();
    EXPECT_EQ(resultIds(*screen), (std::vector<std::int64_t>{1, 8}));
    int changes = 0;
    for (const auto& line : console.lines()) changes += line == "changed";
    EXPECT_EQ(changes, 3);
    window_->deleteBackward(3);
    settle();
    EXPECT_TRUE(screen->rslt.empty());
    EXPECT_EQ(screen->none()->alpha(), 1);
}

TEST_F(SearchTest, ANewCatalogueIsSearchedAsItIs) {
    auto screen = open();
    retype(*screen, "باب");
    EXPECT_EQ(resultIds(*screen), (std::vector<std::int64_t>{1, 8}));
    all_series() = {lt_ser{20, "باب جديد", "", 1}};
    retype(*screen, "باب");
    EXPECT_EQ(resultIds(*screen), (std::vector<std::int64_t>{20}));
}

}  // namespace
}  // namespace zv::app::tabs_test
