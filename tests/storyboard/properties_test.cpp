// A class of its own declares its storyboard properties beside its class
// name: the loader applies them, subclasses inherit them, and the checker
// knows their keys when the file is read (a key on the wrong class:
// errors_test.cpp).
#include "fixture.h"

namespace zv::ui::sbtest {
namespace {

class GaugeView : public Label {
public:
    ZV_CLASS(GaugeView)
    static void properties(Properties<GaugeView>& p) {
        p.add("level", [](GaugeView& x, const PropertyValue& v) {
            double level = v.number();
            if (level < 0 || level > 1) v.fail("a level is from 0 to 1");
            x.level = level;
        });
        p.add("needle", [](GaugeView& x, const PropertyValue& v) { x.needle = v.color(); });
    }
    double level = 0;
    Color needle = Color::black();
};

// Declares nothing: takes its base's properties.
class TallGaugeView : public GaugeView {
public:
    ZV_CLASS(TallGaugeView)
};

ZV_REGISTER_CLASS(GaugeView);
ZV_REGISTER_CLASS(TallGaugeView);

TEST(OwnPropertiesTest, TheLoaderAppliesAClassesOwnAndInheritedProperties) {
    Storyboard board = Storyboard::load(fixture("own_properties.storyboard.json"));
    auto vc = board.instantiateInitialViewController();
    ASSERT_TRUE(vc);
    auto root = vc->view();
    std::shared_ptr<GaugeView> gauge, tall;
    forEachView(root, [&](const std::shared_ptr<View>& v) {
        if (v->accessibilityIdentifier() == "gauge") gauge = std::dynamic_pointer_cast<GaugeView>(v);
        if (v->accessibilityIdentifier() == "tall") tall = std::dynamic_pointer_cast<GaugeView>(v);
        return true;
    });
    ASSERT_TRUE(gauge);
    ASSERT_TRUE(tall);
    EXPECT_DOUBLE_EQ(gauge->level, 0.75);
    EXPECT_EQ(gauge->needle, Color::red());
    // The base class's properties still apply to the new class.
    EXPECT_DOUBLE_EQ(gauge->font().size, 11);
    EXPECT_DOUBLE_EQ(tall->level, 0.25);
}

}  // namespace
}  // namespace zv::ui::sbtest
