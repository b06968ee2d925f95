// The shared strip and channel cells: made by class name, with exactly the
// outlets the storyboard connects, empty until connected and type-checked.
#include <gtest/gtest.h>

#include <algorithm>

#include "series/screens.h"

namespace zv::app {
namespace {

TEST(LiveCells, AreMadeByNameWithTypedOutletsEmptyUntilConnected) {
    registerSeriesClasses();
    struct Case {
        const char* cls;
        std::vector<std::string> outlets;
    };
    for (const auto& c : {Case{"liveCategoryCollectionCell", {"nameLabel"}},
                          Case{"liveItemCollectionCell", {"nameLabel", "photoView"}}}) {
        SCOPED_TRACE(c.cls);
        auto cell = ui::ClassRegistry::shared().createAs<ui::CollectionViewCell>(c.cls);
        ASSERT_TRUE(cell);
        EXPECT_STREQ(cell->className(), c.cls);
        auto names = cell->outletNames();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.outlets);
        for (auto& o : c.outlets) EXPECT_FALSE(cell->isOutletConnected(o)) << o;

        auto label = std::make_shared<ui::Label>();
        auto image = std::make_shared<ui::ImageView>();
        EXPECT_FALSE(cell->setOutlet("nameLabel", image)) << "an image view is no label";
        EXPECT_TRUE(cell->setOutlet("nameLabel", label));
        EXPECT_TRUE(cell->isOutletConnected("nameLabel"));
        EXPECT_FALSE(cell->setOutlet("portrait", label)) << "no such outlet";
    }

    // The accessors see what the storyboard connected, and hold it weakly.
    auto itemCell = std::make_shared<liveItemCollectionCell>();
    auto& item = *itemCell;
    auto label = std::make_shared<ui::Label>();
    auto photo = std::make_shared<ui::ImageView>();
    ASSERT_TRUE(item.setOutlet("nameLabel", label));
    ASSERT_TRUE(item.setOutlet("photoView", photo));
    EXPECT_EQ(item.nameLabel(), label);
    EXPECT_EQ(item.photoView(), photo);
    photo.reset();
    EXPECT_EQ(item.photoView(), nullptr);
    EXPECT_FALSE(item.setOutlet("photoView", label));
}

}  // namespace
}  // namespace zv::app
