#include <gtest/gtest.h>

#include <cstdint>

#include "model/records.h"

namespace {

TEST(FormFields, OneFieldPerRequestWithDecimalIntegers) {
    struct Case {
        FormFields got;
        FormFields want;
    };
    const Case cases[] = {
        {form_fields(sp_rq{"4"}), {{"app_version", "4"}}},
        {form_fields(sp_rq{"نسخة 4 & more"}), {{"app_version", "نسخة 4 & more"}}},
        {form_fields(ep_rq{12}), {{"ser", "12"}}},
        {form_fields(ep_rq{0}), {{"ser", "0"}}},
        {form_fields(ep_rq{-7}), {{"ser", "-7"}}},
        {form_fields(lnk_rq{345}), {{"epik", "345"}}},
        {form_fields(lnk_rq{INT64_MAX}), {{"epik", "9223372036854775807"}}},
        {form_fields(lnk_rq{INT64_MIN}), {{"epik", "-9223372036854775808"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
