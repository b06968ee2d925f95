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

// Ids close together and ids far apart (or negative) are looked up two
// different ways; both group the same.
TEST(GroupCategories, FarApartIdsGroupLikeCloseOnes) {
    for (std::int64_t far : {std::int64_t{7}, std::int64_t{1} << 40, std::int64_t{-9'000'000'000}}) {
        SCOPED_TRACE(far);
        const std::vector<lt_ser> all = {series(1, far), series(2, 3), series(3, far), series(4, far + 1)};
        const std::vector<ctgry> cats = {{3, "a", std::nullopt}, {far, "b", std::nullopt}};
        const std::vector<ctgry> want = {
            {0, "الكل", all},
            {3, "a", std::vector<lt_ser>{series(2, 3)}},
            {far, "b", std::vector<lt_ser>{series(1, far), series(3, far)}},
        };
        EXPECT_EQ(group_categories(all, cats), want);
    }
}

// The categories refer to the catalogue's own records and keep them: no
// copy, and nothing dangles once the catalogue list itself is gone.
TEST(GroupCategories, CategoriesShareTheCataloguesRecords) {
    std::vector<ctgry> grouped;
    const lt_ser* second = nullptr;
    {
        const series_list all = std::vector<lt_ser>{series(1, 10), series(2, 20), series(3, 10)};
        second = &all[1];
        grouped = group_categories(all, {{20, "b", std::nullopt}, {10, "a", std::nullopt}});
        EXPECT_TRUE(grouped[0].serieses->same_view(all));
    }
    ASSERT_EQ(grouped[1].serieses->size(), 1u);
    EXPECT_EQ(&(*grouped[1].serieses)[0], second);
    EXPECT_EQ((*grouped[2].serieses)[1].title, "s3");
}

// A list is a value: a copy keeps what it showed when the one it was copied
// from is given other series.
TEST(SeriesList, ACopyKeepsItsSeriesWhenTheOriginalIsReplaced) {
    series_list original = std::vector<lt_ser>{series(1, 1), series(2, 1)};
    const series_list copy = original;
    EXPECT_TRUE(copy.same_view(original));
    original = std::vector<lt_ser>{series(3, 1)};
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[1].title, "s2");
    EXPECT_FALSE(copy == original);
    // Equal series from different stores are equal lists.
    EXPECT_EQ(copy, (std::vector<lt_ser>{series(1, 1), series(2, 1)}));
}

}  // namespace
