/*
 * Builds a synthetic splash answer as JSON text: a fixed `back_ctrl` header, `seriesCount` series
 * and 50 categories with Arabic titles. The same seed always gives the same text, since one
 * `mt19937` drives every choice in a fixed order; adding or reordering a draw changes the output
 * for every seed. Series ids vary between integer, float, null and absent. A non-empty `poster`
 * supplies each portrait URL in place of the built-in one.
 */
#include "bench/common/splash_answer_gen.h"

#include <array>
#include <random>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 24> kWords = {
    "مسلسل", "الحب",  "الأخير", "في",    "زمن",   "الصيف", "حكاية", "بيت",
    "العائلة", "الموسم", "الثاني", "قلوب", "حائرة", "الطريق", "إلى",  "المدينة",
    "ليالي", "الشتاء", "أسرار", "القصر", "عودة",  "البطل", "نجوم",  "الليل",
};
constexpr int kCategories = 50;

// Whole words until the text reaches a length drawn from [shortest, longest].
std::string arabicTitle(std::mt19937& rng, std::size_t shortest, std::size_t longest) {
    std::uniform_int_distribution<std::size_t> word(0, kWords.size() - 1);
    std::uniform_int_distribution<std::size_t> length(shortest, longest);
    const std::size_t target = length(rng);
    std::string title(kWords[word(rng)]);
    // `target` counts UTF-8 bytes, not letters, and the last word can overshoot it, so a title may
    // run past `longest`.
    while (title.size() < target) {
        title += ' ';
        title += kWords[word(rng)];
    }
    return title;
}

}  // namespace

std::string make_splash_answer(std::size_t seriesCount, std::uint32_t seed, const PosterAddress& poster) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> category(1, kCategories);
    std::uniform_int_distribution<int> percent(0, 99);

    std::string out;
    // About 190 bytes per series plus room for the header and categories; only a capacity hint.
    out.reserve(seriesCount * 190 + 8192);
    out += R"({"back_ctrl":{"back":true,"store_rev":false,"min_version":"4.2","flags":[1,2,3]},"serieses":[)";
    for (std::size_t i = 0; i < seriesCount; ++i) {
        const std::string id = std::to_string(100000 + i);
        if (i) out += ',';
        out += '{';
        const int p = percent(rng);
        // With p in 0..99: 0–2 gives a null id, 3–5 no id, 6–15 a float such as 100007.0, and the
        // rest a plain integer.
        if (p < 3) {
            out += R"("id":null,)";
        } else if (p < 6) {
            // no id at all
        } else if (p < 16) {
            out += R"("id":)" + id + ".0,";
        } else {
            out += R"("id":)" + id + ",";
        }
        out += R"("title":")" + arabicTitle(rng, 30, 46) + R"(",)";
        out += R"("portrait":")";
        out += poster ? poster(i, id) : "https://cdn.example.net/posters/" + id + "/portrait.jpg";
        out += R"(",)";
        const int ctg = category(rng);
        out += R"("ctg":)" + std::to_string(ctg) + (percent(rng) < 5 ? ".0" : "");
        const int q = percent(rng);
        // q below 30 adds a view count of q × 7919 (q = 2 gives 15838); q from 30 to 39 adds tags,
        // a rating and a null field.
        if (q < 30) out += R"(,"views":)" + std::to_string(q * 7919) + R"(,"new":true)";
        else if (q < 40) out += R"(,"tags":["hd","ar"],"rating":7.5,"extra":null)";
        out += '}';
    }
    out += R"(],"categories":[)";
    for (int c = 1; c <= kCategories; ++c) {
        if (c > 1) out += ',';
        // The last category (50) has no id.
        out += c == kCategories ? std::string("{") : R"({"id":)" + std::to_string(c) + ",";
        out += R"("title":")" + arabicTitle(rng, 8, 20) + R"(")";
        // Categories 10, 20, 30, 40 and 50 get a null list; 7, 14, 21, 28, 35, 42 and 49 get an
        // empty one.
        if (c % 10 == 0) out += R"(,"serieses":null)";
        else if (c % 7 == 0) out += R"(,"serieses":[])";
        out += '}';
    }
    out += "]}";
    return out;
}
