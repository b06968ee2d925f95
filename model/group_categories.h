#pragma once
// The category list of the series home, built from the splash answer.
#include <vector>

#include "model/records.h"

// Title of the category that holds every series; its id is 0.
inline constexpr const char* kAllCategoryTitle = "الكل";

// First "الكل" (id 0, every series), then each category of `cats` in order
// with its own id and title and, as its series, those of `all` whose `ctg`
// equals its id, in `all` order. The lists the answer put inside its
// categories are not used. A category without an id gets an empty list: no
// series can belong to it. Linear in the number of series and categories.
// Every list shares the records of `all`: "الكل" is `all` itself, the others
// positions in its store.
std::vector<ctgry> group_categories(const series_list& all, const std::vector<ctgry>& cats);
