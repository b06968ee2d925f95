#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "model/group_categories.h"

namespace {

lt_ser series(std::int64_t id, std::int64_t ctg) {
    static std::deque<std::string> titles;  // the records point at them
    return lt_ser{id, titles.emplace_back("s" + std::to_string(id)), "p", ctg};
}

TEST(GroupCategories, AllFirstThenEachCategoryWithItsSeriesInCatalogueOrder) {
    const std::vector<lt_ser> all = {series(1, 10), series(2, 20), series(3, 10), series(4, 99),
                                     series(5, 20), series(6, 0)};
    const std::vector<ctgry> cats = {
        {20, "b", std::vector<lt_ser>{series(42, 20)}},  // the answer's own list is not used
        {10, "a", std::nullopt},
        {std::nullopt, "no id", std::nullopt},
        {30, "none", std::nullopt},
        {20, "b again", std::nullopt},
        {0, "zero", std::nullopt},
    };
    const std::vector<ctgry> want = {
        {0, "الكل", all},
        {20, "b", std::vector<lt_ser>{series(2, 20), series(5, 20)}},
        {10, "a", std::vector<lt_ser>{series(1, 10), series(3, 10)}},
        {std::nullopt, "no id", std::vector<lt_ser>{}},
        {30, "none", std::vector<lt_ser>{}},
        {20, "b again", std::vector<lt_ser>{series(2, 20), series(5, 20)}},
        {0, "zero", std::vector<lt_ser>{series(6, 0)}},
    };
    EXPECT_EQ(group_categories(all, cats), want);
}

TEST(GroupCategories, EmptyAnswers) {
    const std::vector<lt_ser> all = {series(1, 1), series(2, 2)};
    EXPECT_EQ(group_categories(all, {}), (std::vector<ctgry>{{0, "الكل", all}}));

    const std::vector<ctgry> cats = {{1, "a", std::nullopt}, {std::nullopt, "b", std::nullopt}};
    EXPECT_EQ(group_categories({}, cats), (std::vector<ctgry>{{0, "الكل", std::vector<lt_ser>{}},
                                                               {1, "a", std::vector<lt_ser>{}},
                                                               {std::nullopt, "b", std::vector<lt_ser>{}}}));
}

}  // namespace
