#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/records.h"
#include "model/records_testing.h"

namespace {

std::string splash(const std::string& backCtrl, const std::string& serieses, const std::string& categories) {
    return R"({"back_ctrl":)" + backCtrl + R"(,"serieses":)" + serieses + R"(,"categories":)" + categories + "}";
}
const std::string kCtrl = R"({"back":true,"store_rev":false})";
const std::string kSeries = R"({"id":1,"title":"t","portrait":"p","ctg":3})";

struct FailCase {
    const char* what;
    std::string body;
    std::string error;  // the whole message, or its start when it ends in "..."
};

void expectFailures(const std::vector<FailCase>& cases,
                    const std::function<std::optional<CodingError>(std::string_view)>& decode) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = decode(c.body);
        ASSERT_TRUE(error.has_value()) << "decoded although it should fail";
        if (c.error.size() > 3 && c.error.ends_with("...")) {
            EXPECT_TRUE(error->message.starts_with(c.error.substr(0, c.error.size() - 3))) << error->message;
        } else {
            EXPECT_EQ(error->message, c.error);
        }
    }
}

template <class T>
std::optional<CodingError> errorOf(const Decoded<T>& d) {
    if (d.ok()) return std::nullopt;
    return d.error();
}

TEST(SplashAnswer, ReadsEveryFieldAndIgnoresUnknownMembers) {
    const std::string body = R"({
      "version": [1, {"deep": null}], "Back_ctrl": 5,
      "back_ctrl": {"back": false, "store_rev": true, "extra": {"a": [1, 2.5, "x"]}, "n": null},
      "serieses": [
        {"id": 12.0, "title": "مسلسل الاختبار", "portrait": "https://img.test/1.jpg", "ctg": 3.0, "views": 9},
        {"id": null, "title": "", "portrait": "p2", "ctg": -4},
        {"title": "x", "portrait": "p3", "ctg": 1e2, "ID": 5},
        {"id": 9223372036854775807, "title": "max", "portrait": "p4", "ctg": -9223372036854775808},
        {"id": 9007199254740991.0, "title": "2^53-1", "portrait": "p5", "ctg": -0.0}
      ],
      "categories": [
        {"id": 3, "title": "دراما"},
        {"id": null, "title": "null list", "serieses": null},
        {"title": "with list", "serieses": [{"id": 7, "title": "in", "portrait": "q", "ctg": 0}]}
      ]
    })";
    auto r = decode_sp_rsp(body);
    ASSERT_TRUE(r.ok()) << r.error().message;

    sp_rsp want;
    want.back_ctrl = {false, true};
    want.serieses = {
        {12, "مسلسل الاختبار", "https://img.test/1.jpg", 3},
        {std::nullopt, "", "p2", -4},
        {std::nullopt, "x", "p3", 100},
        {INT64_MAX, "max", "p4", INT64_MIN},
        {9007199254740991, "2^53-1", "p5", 0},
    };
    want.categories = {
        {3, "دراما", std::nullopt},
        {std::nullopt, "null list", std::nullopt},
        {std::nullopt, "with list", std::vector<lt_ser>{{7, "in", "q", 0}}},
    };
    EXPECT_EQ(*r, want);
}

TEST(SplashAnswer, RepeatedKeyTheLastOneCounts) {
    auto good = decode_sp_rsp(splash(kCtrl, R"([{"title":5,"id":1,"title":"ok","portrait":"p","ctg":"x","ctg":2,"id":null}])", "[]"));
    ASSERT_TRUE(good.ok()) << good.error().message;
    EXPECT_EQ(good->serieses, (std::vector<lt_ser>{{std::nullopt, "ok", "p", 2}}));

    // Lists too: the last one replaces, whether the earlier one was good or bad.
    const std::string twice = R"({"back_ctrl":{"back":true,"store_rev":true},)"
                              R"("serieses":[{"title":"a","portrait":"p","ctg":1}],"categories":[{"title":"x"}],)"
                              R"("serieses":[{"title":"b","portrait":"p","ctg":2}],"categories":[{"title":7}],)"
                              R"("categories":[{"title":"y"}]})";
    auto lists = decode_sp_rsp(twice);
    ASSERT_TRUE(lists.ok()) << lists.error().message;
    EXPECT_EQ(lists->serieses, (std::vector<lt_ser>{{std::nullopt, "b", "p", 2}}));
    EXPECT_EQ(lists->categories, (std::vector<ctgry>{{std::nullopt, "y", std::nullopt}}));

    auto bad = decode_sp_rsp(splash(kCtrl, R"([{"title":"t","portrait":"p","ctg":1,"ctg":"1"}])", "[]"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "serieses[0].ctg: expected integer, got string");
}

TEST(SplashAnswer, NumbersPastMachineRangeAreStillJson) {
    // Valid JSON whatever the size of its numbers: ignored where ignored,
    // refused where an integer is wanted; strings are never touched.
    const std::string ctrl = R"({"back":true,"store_rev":true,"big":123456789012345678901234567890,)"
                             R"("huge":[1e400,-1E+999,1e-400,-18446744073709551616]})";
    const std::string list = R"([{"title":"\"18446744073709551616 1e400","portrait":"p","ctg":1,"v":1e400}])";
    auto r = decode_sp_rsp(splash(ctrl, list, "[]"));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->serieses, (std::vector<lt_ser>{{std::nullopt, "\"18446744073709551616 1e400", "p", 1}}));

    const std::vector<FailCase> cases = {
        {"id past uint64", splash(kCtrl, R"([{"id":18446744073709551616,"title":"t","portrait":"p","ctg":1}])", "[]"),
         "serieses[0].id: expected integer, got number 18446744073709551616 (too large to be known whole)"},
        {"ctg past the double range", splash(kCtrl, R"([{"title":"t","portrait":"p","ctg":-2e308}])", "[]"),
         "serieses[0].ctg: expected integer, got number -1.7976931348623157e+308 (too large to be known whole)"},
        {"a malformed number next to a big one", splash(R"({"back":true,"store_rev":true,"a":1e400,"b":01})", "[]", "[]"),
         "not valid JSON: ..."},
        {"a bare minus next to a big one", splash(R"({"back":true,"store_rev":true,"a":1e400,"b":-})", "[]", "[]"),
         "not valid JSON: ..."},
        {"an exponent without digits", splash(R"({"back":true,"store_rev":true,"b":1e})", "[]", "[]"), "not valid JSON: ..."},
    };
    expectFailures(cases, [](std::string_view b) { return errorOf(decode_sp_rsp(b)); });
}

// From 2^53 on a double cannot tell a whole number: the text can.
TEST(SplashAnswer, WholeNumbersWrittenAsFloatsReadExactlyFromTheirText) {
    struct Case {
        const char* text;
        std::int64_t id;
    } cases[] = {
        {"9007199254740992.0", 9007199254740992},
        {"9007199254740993.0", 9007199254740993},  // a double rounds it to ...992
        {"-9.007199254740993e15", -9007199254740993},
        {"1.5e18", 1500000000000000000},
        {"123456789012345678e1", 1234567890123456780},
        {"92233720368547758070e-1", INT64_MAX},
        {"-9223372036854775808.000", INT64_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A big float in an ignored member is rewritten too, and still ignored.
        auto r = decode_sp_rsp(splash(R"({"back":true,"store_rev":true,"x":1e300})",
                                      std::string(R"([{"id":)") + c.text + R"(,"title":"t","portrait":"p","ctg":1}])",
                                      "[]"));
        ASSERT_TRUE(r.ok()) << r.error().message;
        ASSERT_EQ(r->serieses.size(), 1u);
        EXPECT_EQ(r->serieses[0].id, c.id);
    }
}

TEST(SplashAnswer, EmptyListsReadAsEmptyCatalogue) {
    auto r = decode_sp_rsp(splash(kCtrl, "[]", "[]"));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->back_ctrl, (srv_ctrl{true, false}));
    EXPECT_TRUE(r->serieses.empty());
    EXPECT_TRUE(r->categories.empty());
}

TEST(SplashAnswer, FailsAsAWholeNamingThePath) {
    const std::vector<FailCase> cases = {
        {"store_rev missing", splash(R"({"back":true})", "[]", "[]"), "back_ctrl.store_rev: missing"},
        {"store_rev null", splash(R"({"back":true,"store_rev":null})", "[]", "[]"), "back_ctrl.store_rev: null"},
        {"back as 1", splash(R"({"back":1,"store_rev":true})", "[]", "[]"),
         "back_ctrl.back: expected boolean, got number"},
        {"back as a string", splash(R"({"back":"true","store_rev":true})", "[]", "[]"),
         "back_ctrl.back: expected boolean, got string"},
        {"back_ctrl not an object", splash("[]", "[]", "[]"), "back_ctrl: expected object, got array"},
        {"one ctg a string of digits", splash(kCtrl, "[" + kSeries + "," + kSeries + R"(,{"title":"t","portrait":"p","ctg":"3"}])", "[]"),
         "serieses[2].ctg: expected integer, got string"},
        {"ctg 3.5", splash(kCtrl, R"([{"title":"t","portrait":"p","ctg":3.5}])", "[]"),
         "serieses[0].ctg: expected integer, got number 3.5 (not whole)"},
        {"ctg null", splash(kCtrl, R"([{"title":"t","portrait":"p","ctg":null}])", "[]"), "serieses[0].ctg: null"},
        {"id past int64", splash(kCtrl, R"([{"id":9223372036854775808,"title":"t","portrait":"p","ctg":1}])", "[]"),
         "serieses[0].id: expected integer, got number 9223372036854775808 (outside the signed 64-bit range)"},
        {"id past int64 as a double", splash(kCtrl, R"([{"id":9223372036854775808.0,"title":"t","portrait":"p","ctg":1}])", "[]"),
         "serieses[0].id: expected integer, got number 9223372036854775808 (too large to be known whole)"},
        {"id past 2^53 with a fraction", splash(kCtrl, R"([{"id":9007199254740993.5,"title":"t","portrait":"p","ctg":1}])", "[]"),
         "serieses[0].id: expected integer, got number 9007199254740994 (too large to be known whole)"},
        {"id true", splash(kCtrl, R"([{"id":true,"title":"t","portrait":"p","ctg":1}])", "[]"),
         "serieses[0].id: expected integer, got boolean"},
        {"id a string", splash(kCtrl, R"([{"id":"1","title":"t","portrait":"p","ctg":1}])", "[]"),
         "serieses[0].id: expected integer, got string"},
        {"title a number", splash(kCtrl, R"([{"title":5,"portrait":"p","ctg":1}])", "[]"),
         "serieses[0].title: expected string, got number"},
        {"key differs in case", splash(kCtrl, R"([{"Title":"t","portrait":"p","ctg":1}])", "[]"),
         "serieses[0].title: missing"},
        {"first failing field in field order", splash(kCtrl, R"([{"ctg":"x","portrait":5}])", "[]"),
         "serieses[0].title: missing"},
        {"first failing element", splash(kCtrl, R"([{"ctg":1},{"ctg":2}])", "[]"), "serieses[0].title: missing"},
        {"series not an object", splash(kCtrl, "[" + kSeries + ",7]", "[]"), "serieses[1]: expected object, got number"},
        {"serieses an object", splash(kCtrl, "{}", "[]"), "serieses: expected array, got object"},
        {"serieses null", splash(kCtrl, "null", "[]"), "serieses: null"},
        {"categories missing", R"({"back_ctrl":)" + kCtrl + R"(,"serieses":[]})", "categories: missing"},
        {"category title missing", splash(kCtrl, "[]", R"([{"id":1,"title":"a"},{"id":2}])"), "categories[1].title: missing"},
        {"category serieses an object", splash(kCtrl, "[]", R"([{"title":"a","serieses":{}}])"),
         "categories[0].serieses: expected array, got object"},
        {"bad series inside a category", splash(kCtrl, "[]", R"([{"title":"a","serieses":[{"title":"t","portrait":"p","ctg":false}]}])"),
         "categories[0].serieses[0].ctg: expected integer, got boolean"},
        {"top level an array", std::string("[").append(splash(kCtrl, "[]", "[]")).append("]"), "top level: expected object, got array"},
        {"top level a string", R"("x")", "top level: expected object, got string"},
        {"not JSON", "<html>error</html>", "not valid JSON: ..."},
        {"truncated", splash(kCtrl, "[]", "[]").substr(0, 30), "not valid JSON: ..."},
        {"empty body", "", "not valid JSON: ..."},
        {"broken literal in an ignored member", splash(R"({"back":true,"store_rev":true,"x":[tru]})", "[]", "[]"),
         "not valid JSON: ..."},
        {"bad UTF-8 in an ignored member", splash(R"({"back":true,"store_rev":true,"x":"\xC3\x28"})", "[]", "[]"),
         "not valid JSON: ..."},
        {"trailing garbage", splash(kCtrl, "[]", "[]") + " x", "not valid JSON: ..."},
    };
    expectFailures(cases, [](std::string_view b) { return errorOf(decode_sp_rsp(b)); });
}

TEST(EpisodesAnswer, ReadsEpisodesAndDetails) {
    const std::string body = R"({"epiks":[
        {"id":5,"file":"f.mp4","ser":9,"photo":"ph","long":45,"sort":1,"x":[]},
        {"id":null,"ser":9,"long":null,"photo":null,"file":null,"sort":2.0}],
      "details":{"id":9,"name":"n","portrait":"p","kind":"دراما","clip":"abc","overview":"o","stars":"s","cat":3}})";
    auto r = decode_ep_rs(body);
    ASSERT_TRUE(r.ok()) << r.error().message;
    ep_rs want;
    want.epiks = {{5, "f.mp4", 9, "ph", 45, 1}, {std::nullopt, std::nullopt, 9, std::nullopt, std::nullopt, 2}};
    want.details = {9, "n", "p", "دراما", "abc", "o", "s", 3};
    EXPECT_EQ(*r, want);

    auto none = decode_ep_rs(R"({"epiks":[],"details":{"name":"n","portrait":"p","kind":"k","clip":"c","overview":"o","stars":"s","cat":1}})");
    ASSERT_TRUE(none.ok()) << none.error().message;
    EXPECT_TRUE(none->epiks.empty());
    EXPECT_FALSE(none->details.id.has_value());
}

TEST(EpisodesAnswer, FailsAsAWholeNamingThePath) {
    const std::string details = R"({"name":"n","portrait":"p","kind":"k","clip":"c","overview":"o","stars":"s","cat":1})";
    auto withDetails = [](const std::string& d) { return R"({"epiks":[],"details":)" + d + "}"; };
    auto withEpisode = [&](const std::string& e) { return R"({"epiks":[)" + e + R"(],"details":)" + details + "}"; };
    const std::vector<FailCase> cases = {
        {"details missing", R"({"epiks":[]})", "details: missing"},
        {"epiks missing", R"({"details":)" + details + "}", "epiks: missing"},
        {"sort null", withEpisode(R"({"ser":1,"sort":1},{"ser":1,"sort":null})"), "epiks[1].sort: null"},
        {"ser missing", withEpisode(R"({"sort":1})"), "epiks[0].ser: missing"},
        {"long a string", withEpisode(R"({"ser":1,"sort":1,"long":"45"})"), "epiks[0].long: expected integer, got string"},
        {"file a number", withEpisode(R"({"ser":1,"sort":1,"file":3})"), "epiks[0].file: expected string, got number"},
        {"details without name", withDetails(R"({"portrait":"p","kind":"k","clip":"c","overview":"o","stars":"s","cat":1})"),
         "details.name: missing"},
        {"details without portrait", withDetails(R"({"name":"n","kind":"k","clip":"c","overview":"o","stars":"s","cat":1})"),
         "details.portrait: missing"},
        {"details without cat", withDetails(R"({"name":"n","portrait":"p","kind":"k","clip":"c","overview":"o","stars":"s"})"),
         "details.cat: missing"},
        {"details null", withDetails("null"), "details: null"},
        {"top level an array", "[]", "top level: expected object, got array"},
    };
    expectFailures(cases, [](std::string_view b) { return errorOf(decode_ep_rs(b)); });
}

TEST(LiveAnswer, ReadsCategoriesInOrder) {
    auto r = decode_lives_list(R"([
        {"name":"رياضة","items":[{"name":"a","photo":"pa","lnk":"la"},{"name":"b","photo":"pb","lnk":"lb","hd":true}]},
        {"name":"empty","items":[]}])");
    ASSERT_TRUE(r.ok()) << r.error().message;
    std::vector<lives_cat> want = {
        {"رياضة", {{"a", "pa", "la"}, {"b", "pb", "lb"}}},
        {"empty", {}},
    };
    EXPECT_EQ(*r, want);

    auto empty = decode_lives_list("[]");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST(LiveAnswer, FailsAsAWholeNamingThePath) {
    const std::vector<FailCase> cases = {
        {"an object", R"({"name":"x","items":[]})", "top level: expected array, got object"},
        {"lnk missing", R"([{"name":"a","items":[]},{"name":"b","items":[{"name":"n","photo":"p"}]}])",
         "[1].items[0].lnk: missing"},
        {"items null", R"([{"name":"a","items":null}])", "[0].items: null"},
        {"element not an object", R"([[]])", "[0]: expected object, got array"},
    };
    expectFailures(cases, [](std::string_view b) { return errorOf(decode_lives_list(b)); });
}

TEST(Readers, EachThreadDecodesWithItsOwnParser) {
    // A parser shared between threads would mix documents up.
    std::vector<std::string> bodies;
    for (int t = 0; t < 4; ++t) {
        std::string s = "[";
        for (int i = 0; i < 200; ++i) {
            if (i) s += ",";
            s += R"({"id":)" + std::to_string(t * 1000 + i) + R"(,"title":"thread )" + std::to_string(t) +
                 R"(","portrait":"p","ctg":)" + std::to_string(t) + "}";
        }
        bodies.push_back(splash(kCtrl, s + "]", "[]"));
    }
    std::vector<int> good(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                auto r = decode_sp_rsp(bodies[t]);
                bool same = r.ok() && r->serieses.size() == 200;
                for (int i = 0; same && i < 200; ++i)
                    same = r->serieses[i].id == t * 1000 + i && r->serieses[i].ctg == t &&
                           r->serieses[i].title == "thread " + std::to_string(t);
                good[t] += same;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good, std::vector<int>(4, 50));
}

}  // namespace

namespace {

TEST(Readers, DamagedBodiesFailCleanly) {
    // Bytes that steer the number and string scanning, dropped into a valid
    // answer at random (fixed seed): every outcome is a value or a message.
    const std::string valid = splash(R"({"back":true,"store_rev":false,"x":[1e400,-0.5e-3,"a\"b"]})",
                                     R"([{"id":18446744073709551616.5,"title":"عنوان","portrait":"p","ctg":12.0}])",
                                     R"([{"id":3,"title":"c","serieses":null}])");
    const std::string alphabet = "0123456789-+.eE\"\\{}[],: tn";
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string body = valid;
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < edits; ++k) {
            const std::size_t at = rng() % body.size();
            const char c = alphabet[rng() % alphabet.size()];
            switch (rng() % 3) {
                case 0: body[at] = c; break;
                case 1: body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                default: body.erase(at, 1 + rng() % 4); break;
            }
        }
        auto r = decode_sp_rsp(body);
        if (!r.ok()) {
            ASSERT_FALSE(r.error().message.empty()) << body;
        } else {
            ASSERT_EQ(r->categories.size(), 1u) << body;
        }
    }
}

}  // namespace

namespace {

// `body` as the web API hands it over: in a buffer with kJsonReadAhead more
// bytes past its end, here filled with `fill`, which must not matter.
template <class Decode>
auto decodeInPlace(const std::string& body, char fill, Decode decode) {
    std::string buffer(body.size() + kJsonReadAhead, fill);
    std::copy(body.begin(), body.end(), buffer.begin());
    return decode(std::string_view(buffer.data(), body.size()), kJsonReadAhead);
}

// 1500 copies of `valid`, each with up to `mostEdits` random edits: a byte
// of `alphabet` put in or over one, or up to `mostErased` bytes erased.
void addEdits(std::vector<std::string>& bodies, const std::string& valid, unsigned seed, std::string_view alphabet,
              unsigned mostEdits, unsigned mostErased) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 1500; ++round) {
        std::string body = valid;
        for (unsigned k = 0, edits = 1 + rng() % mostEdits; k < edits; ++k) {
            const std::size_t at = rng() % body.size();
            const char c = alphabet[rng() % alphabet.size()];
            switch (rng() % 3) {
                case 0: body[at] = c; break;
                case 1: body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                default: body.erase(at, 1 + rng() % mostErased); break;
            }
        }
        bodies.push_back(body);
    }
}

template <class T>
void expectSameOutcome(const Decoded<T>& copied, const Decoded<T>& inPlace, const std::string& body) {
    ASSERT_EQ(copied.ok(), inPlace.ok()) << body;
    if (copied.ok())
        EXPECT_TRUE(*copied == *inPlace) << body;
    else
        EXPECT_EQ(copied.error().message, inPlace.error().message) << body;
}

TEST(Readers, ReadingInPlaceGivesWhatACopyGives) {
    const std::string valid = splash(R"({"back":true,"store_rev":false,"x":[1e400,-0.5e-3,"a\"b"]})",
                                     R"([{"id":18446744073709551616.5,"title":"عنوان","portrait":"p","ctg":12.0},)" +
                                         kSeries + "]",
                                     R"([{"id":3,"title":"c","serieses":null}])");
    // Bodies that end where reading ahead would matter: in a number, a
    // string, a literal, or cut short; and numbers that need widening.
    std::vector<std::string> bodies = {
        valid, "12", "-0.5e3", "\"abc\"", "\"abc", "tru", "true", "null", "[1,2", "{\"back_ctrl\":",
        splash(kCtrl, "[" + kSeries + "]", "[]").substr(0, 40),
        splash(kCtrl, R"([{"id":1,"title":"t","portrait":"p","ctg":99999999999999999999}])", "[]"),
    };
    addEdits(bodies, valid, 11, "0123456789-+.eE\"\\{}[],: tn", 3, 4);
    int decoded = 0;
    for (const auto& body : bodies) {
        if (body.empty()) continue;
        const auto copied = decode_sp_rsp(body);
        decoded += copied.ok();
        for (char fill : {'0', '"', ' ', '}'})
            expectSameOutcome(copied, decodeInPlace(body, fill, [](std::string_view b, std::size_t spare) {
                                  return decode_sp_rsp(b, spare);
                              }), body);
    }
    EXPECT_GT(decoded, 0);  // the comparison covered values, not only failures

    const std::string episodes =
        R"({"epiks":[{"id":1,"file":"f","ser":2,"photo":null,"long":3,"sort":4}],)"
        R"("details":{"name":"n","portrait":"p","kind":"k","clip":"c","overview":"o","stars":"s","cat":1e1}})";
    const std::string lives = R"([{"name":"قناة","items":[{"name":"a","photo":"b","lnk":"c"}]}])";
    for (char fill : {'0', '"'}) {
        expectSameOutcome(decode_ep_rs(episodes), decodeInPlace(episodes, fill, decode_ep_rs), episodes);
        expectSameOutcome(decode_lives_list(lives), decodeInPlace(lives, fill, decode_lives_list), lives);
        ASSERT_TRUE(decodeInPlace(lives, fill, decode_lives_list).ok());
    }
}

// `body` up to and with the first `mark`.
std::string cutAfter(const std::string& body, std::string_view mark) {
    return body.substr(0, body.find(mark) + mark.size());
}

// The splash answer is read in one pass over its text, and by the parse tree
// whenever that pass does not settle it: both must give the same value, or
// the same error, for any body.
TEST(SplashAnswer, TheOnePassAndTheTreeReadingAgree) {
    const std::string ctrl = R"({"back":false,"store_rev":true,"x":{"y":[1,-2.5e-3,"z\n"]}})";
    const std::string valid = splash(
        ctrl,
        R"([{"id":12.0,"title":"مسلسل \"الحب\" \u0645\ud83d\ude00","portrait":"a\/b","ctg":1e1,"u":[{},[],null,true,false]},)"
        R"( {"id":null,"title":"","portrait":"p","ctg":-0.0} ,)"
        R"({"title":"no id","portrait":"p","ctg":-9223372036854775808,"big":123456789012345678901234567890})"
        R"(,{"ctg":2,"portrait":"q","title":"order","id":9007199254740991}])",
        R"([{"id":3,"title":"c","serieses":[{"title":"in","portrait":"p","ctg":3}]},{"title":"d","serieses":null}])");
    std::vector<std::string> bodies = {
        valid,
        " \n" + valid + "\t\r\n",
        splash(kCtrl, "[]", "[]"),
        splash(kCtrl, "[" + kSeries + "," + kSeries + "]", "[]"),
        // Settled by the tree only, or not at all.
        splash(kCtrl, R"([{"title":"a","title":"b","portrait":"p","ctg":1}])", "[]"),
        splash(kCtrl, R"([{"t\u0069tle":"a","portrait":"p","ctg":1}])", "[]"),
        splash(kCtrl, R"([{"title":"\ud83d","portrait":"p","ctg":1}])", "[]"),
        splash(kCtrl, R"([{"title":"\ude00","portrait":"p","ctg":1}])", "[]"),
        splash(kCtrl, R"([{"title":"\u00zz","portrait":"p","ctg":1}])", "[]"),
        splash(kCtrl, R"([{"title":"a","portrait":"p","ctg":1.5}])", "[]"),
        splash(kCtrl, R"([{"title":"a","portrait":"p","ctg":9223372036854775808}])", "[]"),
        splash(kCtrl, R"([{"title":"a","portrait":"p","ctg":1e400}])", "[]"),
        splash(kCtrl, R"([{"title":"a","portrait":"p","ctg":1,"x":)" + std::string(100, '[') + std::string(100, ']') + "}]",
               "[]"),
        splash(kCtrl, "[" + kSeries + "]", "[]") + R"({"serieses":[]})",
        R"({"serieses":[],"serieses":[)" + kSeries + R"(],"back_ctrl":)" + kCtrl + R"(,"categories":[]})",
        splash(kCtrl, "[" + kSeries + "]", "[]").insert(20, "\x01"),
        splash(kCtrl, R"([{"title":"\xff","portrait":"p","ctg":1}])", "[]"),
        splash(kCtrl, "null", "[]"),
        splash(kCtrl, "[" + kSeries + ",]", "[]"),
        splash(kCtrl, "[" + kSeries + "]", "[]").substr(0, 60),
        splash(kCtrl, R"([{"title":"a","portrait":"p","ctg":01}])", "[]"),
        splash(kCtrl, R"([{"title":"a","portrait":"p","ctg":1,"n":nul}])", "[]"),
        // The usual keys spaced, near-misses of them, and cut short.
        splash(kCtrl, "[{\"id\" :1,\"title\"\t:\"a\",\"portrait\"\n:\"p\",\"ctg\"\r : 1}]", "[]"),
        splash(kCtrl, R"([{"titles":"x","title":"a","i":0,"portrait":"p","ctgs":[],"ctg":1,"id:":2}])", "[]"),
        splash(kCtrl, R"([{"title":"a","title" :"b","portrait":"p","ctg":1}])", "[]"),
        splash(kCtrl, R"([{"ctg":1,"title":"a","portrait":"p","ctg" :2}])", "[]"),
        cutAfter(splash(kCtrl, R"([{"title":"a","portrait":"p","ctg":1}])", "[]"), "\"portr"),
        cutAfter(splash(kCtrl, R"([{"title":"a","portrait":"p","ctg":1}])", "[]"), "\"ctg\""),
    };
    // And many small edits of the valid body.
    addEdits(bodies, valid, 5, "0123456789-+.eE\"\\{}[],: tnu/d8", 2, 3);
    int decoded = 0;
    for (const auto& body : bodies) {
        const auto onePass = decode_sp_rsp(body);
        decoded += onePass.ok();
        expectSameOutcome(decode_sp_rsp_by_tree(body), onePass, body);
    }
    EXPECT_GT(decoded, 100);

    auto r = decode_sp_rsp(valid);
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r->serieses.size(), 4u);
    EXPECT_EQ(r->serieses[0].title, "مسلسل \"الحب\" م\xF0\x9F\x98\x80");
    EXPECT_EQ(r->serieses[0].portrait, "a/b");
    EXPECT_EQ(r->serieses[0].id, 12);
    EXPECT_EQ(r->serieses[0].ctg, 10);
    EXPECT_EQ(r->serieses[3].id, 9007199254740991);
    // Settled by the one pass: its plain text lies in the body.
    const std::string& kept = r->serieses.storage()->body;
    EXPECT_GE(r->serieses[2].title.data(), kept.data());
    EXPECT_LE(r->serieses[2].title.data(), kept.data() + kept.size());
}

// Titles and portraits without escapes are not copied: they are read where
// they lie in the body the catalogue keeps.
TEST(SplashAnswer, PlainTextIsReadWhereItLiesInTheBody) {
    auto r = decode_sp_rsp(splash(kCtrl, R"([{"id":1,"title":"plain","portrait":"es\u0063aped","ctg":3}])", "[]"));
    ASSERT_TRUE(r.ok()) << r.error().message;
    const std::string& body = r->serieses.storage()->body;
    auto inBody = [&](std::string_view s) {
        return s.data() >= body.data() && s.data() + s.size() <= body.data() + body.size();
    };
    EXPECT_TRUE(inBody(r->serieses[0].title));
    EXPECT_EQ(r->serieses[0].portrait, "escaped");
    EXPECT_FALSE(inBody(r->serieses[0].portrait));
}

}  // namespace
