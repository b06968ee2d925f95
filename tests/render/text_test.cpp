// Text: fonts resolved through the manifest, exact label sizes, alignment
// of Arabic and English, truncation, shaping, and text fields.
#include <fstream>

#include "fixture.h"

namespace zv::render::testing {
namespace {

using namespace zv::ui;

class TextTest : public RenderTest {
protected:
    std::shared_ptr<Label> label(const std::string& text, const Rect& frame, TextAlignment align = TextAlignment::natural) {
        auto l = std::make_shared<Label>(frame);
        l->setText(text);
        l->setFont(Font::system(17));
        l->setTextAlignment(align);
        return l;
    }
};

TEST_F(TextTest, FontsResolveThroughTheManifestWithAFallbackPerScript) {
    struct Case {
        const char* name;
        Font font;
        bool rtl;
        std::string expected;
    };
    const Case cases[] = {
        {"system", Font::system(17), false, "Noto Sans,Noto Sans Arabic UI,Noto Color Emoji 17px"},
        {"system, Arabic text", Font::system(13), true, "Noto Sans Arabic UI,Noto Sans,Noto Color Emoji 13px"},
        {"semibold", Font::system(17, FontWeight::semibold), false,
         "Noto Sans,Noto Sans Arabic UI,Noto Color Emoji Semi-Bold 17px"},
        // The tab bar's font: the manifest names the face and its weight.
        {"manifest", Font::named("Questv1-Bold", 12), true, "Noto Sans Arabic UI,Noto Sans,Noto Color Emoji Bold 12px"},
        {"installed family", Font::named("Noto Naskh Arabic", 15), true,
         "Noto Naskh Arabic,Noto Sans Arabic UI,Noto Sans,Noto Color Emoji 15px"},
    };
    for (const auto& c : cases) EXPECT_EQ(describeFont(c.font, c.rtl), c.expected) << c.name;
}

TEST_F(TextTest, AManifestFileReplacesTheMapping) {
    std::string path = ::testing::TempDir() + "render_fonts.json";
    {
        std::ofstream out(path);
        out << R"({"system": {"latin": "Noto Serif"}, "fonts": {"Brand": "Noto Sans Bold"}})";
    }
    {
        Renderer custom(RendererOptions{2, path});
        EXPECT_EQ(describeFont(Font::named("Brand", 10), false), "Noto Sans,Noto Serif,Noto Sans Arabic UI,Noto Color Emoji Bold 10px");
        EXPECT_EQ(describeFont(Font::named("Questv1-Bold", 10), false).rfind("Questv1-Bold,", 0), 0u);
    }
    {
        std::ofstream out(path);
        out << R"({"fonts": {"Brand": 12}})";
    }
    EXPECT_THROW(Renderer(RendererOptions{2, path}), std::runtime_error);
}

TEST_F(TextTest, LabelSizesAreTheDrawnSizes) {
    for (const std::string text : {"Check your internet connection", "تأكد من وجود شبكة انترنت لديك"}) {
        auto p = page({390, 60});
        auto l = label(text, {20, 10, 10, 10});
        l->sizeToFit();
        p->addSubview(l);
        Rect f = l->frame();
        // Not the model's rough estimate (0.55 of the size per character).
        EXPECT_NE(f.width(), std::ceil(utf8Length(text) * 0.55 * 17)) << text;
        EXPECT_GT(f.height(), 17) << text;
        EXPECT_LT(f.height(), 30) << text;
        auto ink = inkColumns(render(*p), 0, 60);
        EXPECT_GE(ink.first, f.minX() - 0.5) << text;
        EXPECT_LE(ink.second, f.maxX() + 0.5) << text;
        EXPECT_GT(ink.second - ink.first, f.width() - 6) << text;  // less the side bearings
        // Sized to fit means drawn in full: the same ink as in a wide label.
        auto wide = label(text, {20, 10, f.width() + 100, f.height()}, TextAlignment::left);
        l->setTextAlignment(TextAlignment::left);
        auto q = page({390, 60});
        q->addSubview(wide);
        EXPECT_EQ(inkColumns(render(*q), 0, 60), inkColumns(render(*p), 0, 60)) << text;
    }
}

TEST_F(TextTest, AlignmentKeepsToThePageForBothDirections) {
    struct Case {
        const char* name;
        std::string text;
        TextAlignment align;
        int side;  // -1 left, 0 centre, 1 right
    };
    const std::string ar = "مرحبا", en = "Hello";
    const Case cases[] = {
        {"Arabic natural", ar, TextAlignment::natural, 1}, {"English natural", en, TextAlignment::natural, -1},
        {"Arabic left", ar, TextAlignment::left, -1},      {"English left", en, TextAlignment::left, -1},
        {"Arabic right", ar, TextAlignment::right, 1},     {"English right", en, TextAlignment::right, 1},
        {"Arabic center", ar, TextAlignment::center, 0},   {"English center", en, TextAlignment::center, 0},
    };
    for (const auto& c : cases) {
        auto p = page({300, 40});
        p->addSubview(label(c.text, {0, 0, 300, 40}, c.align));
        auto ink = inkColumns(render(*p), 0, 40);
        double mid = (ink.first + ink.second) / 2;
        if (c.side < 0) {
            EXPECT_LT(ink.first, 3) << c.name;
        } else if (c.side > 0) {
            EXPECT_GT(ink.second, 297) << c.name;
        } else {
            EXPECT_NEAR(mid, 150, 3) << c.name;
        }
    }
}

// Rows (in points) holding ink in the columns [x0, x1); {-1, -1} when none.
std::pair<double, double> inkRows(const PixelBuffer& b, double x0, double x1) {
    int first = -1, last = -1;
    for (int y = 0; y < b.height; ++y)
        for (int x = static_cast<int>(x0 * 2); x < static_cast<int>(x1 * 2); ++x) {
            Rgba p = pixelAt(b, x, y);
            if ((p.r + p.g + p.b) / 3 < 160) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    if (first < 0) return {-1, -1};
    return {first / 2.0, (last + 1) / 2.0};
}

TEST_F(TextTest, LongTextIsCutShortInsideTheLabel) {
    auto p = page({300, 30});
    p->addSubview(label("A very long English title that cannot fit", {10, 0, 150, 30}));
    auto ink = inkColumns(render(*p), 0, 30);
    EXPECT_GE(ink.first, 10);
    EXPECT_LE(ink.second, 160.5);
    EXPECT_GT(ink.second, 140);  // the ellipsis at the end

    auto q = page({300, 300});
    auto para = label("The quick brown fox jumps over the lazy dog and keeps on running through the fields "
                      "until the evening comes and the sky turns dark over the hills",
                      {10, 0, 150, 300});
    q->addSubview(para);
    double line = para->font().size * 1.2;
    auto extent = [&] {
        auto rows = inkRows(render(*q), 0, 300);
        return rows.second - rows.first;
    };
    para->setNumberOfLines(2);
    double two = extent();
    EXPECT_GT(two, line);
    EXPECT_LT(two, 2 * line + 6);
    para->setNumberOfLines(0);
    EXPECT_GT(extent(), 4 * line);
}

TEST_F(TextTest, ArabicLettersAreJoined) {
    // The same letters kept apart by zero-width non-joiners are wider and
    // look different: shaping joined the plain word.
    auto joined = label("شبكة", {0, 0, 200, 40}, TextAlignment::left);
    auto apart = label("ش\u200Cب\u200Cك\u200Cة", {0, 0, 200, 40}, TextAlignment::left);
    joined->sizeToFit();
    apart->sizeToFit();
    EXPECT_LT(joined->frame().width() + 3, apart->frame().width());
    auto p = page({200, 40});
    p->addSubview(joined);
    auto q = page({200, 40});
    q->addSubview(apart);
    EXPECT_FALSE(samePixels(render(*p), render(*q)));
}

TEST_F(TextTest, TextFieldsShowPlaceholderTextSecureDotsAndTheCaret) {
    auto p = page({300, 140});
    auto field = [&](double y) {
        auto f = std::make_shared<TextField>(Rect{0, y, 300, 30});
        f->setFont(Font::system(17));
        p->addSubview(f);
        return f;
    };
    auto placeholder = field(0);
    placeholder->setPlaceholder("Search");
    auto text = field(35);
    text->setText("Search");
    auto secret = field(70);
    secret->setSecureTextEntry(true);
    secret->setText("abc");
    auto editing = field(105);
    editing->setText("abc");
    PixelBuffer shot = render(*p);
    // The placeholder is light grey; text is dark.
    EXPECT_EQ(inkColumns(shot, 0, 30, 120).first, -1);
    EXPECT_GE(inkColumns(shot, 0, 30, 240).first, 0);
    EXPECT_GE(inkColumns(shot, 35, 65, 120).first, 0);
    // Secure entry shows one dot per character, whatever they are.
    PixelBuffer abc = render(*secret);
    secret->setText("xyz");
    EXPECT_TRUE(samePixels(render(*secret), abc));
    secret->setText("abcd");
    EXPECT_FALSE(samePixels(render(*secret), abc));
    secret->setSecureTextEntry(false);
    secret->setText("abc");
    PixelBuffer plain = render(*secret);
    secret->setText("xyz");
    EXPECT_FALSE(samePixels(render(*secret), plain));
    // The caret, in the tint colour, only while editing, after the text.
    auto caretPixels = [&](const PixelBuffer& b) {
        int n = 0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                Rgba c = pixelAt(b, x, y);
                if (c.b > 200 && c.r < 60 && c.g > 90 && c.g < 160) ++n;
            }
        return n;
    };
    EXPECT_EQ(caretPixels(render(*editing)), 0);
    ASSERT_TRUE(editing->becomeFirstResponder());
    PixelBuffer caret = render(*editing);
    EXPECT_GT(caretPixels(caret), 20);
    auto textInk = inkColumns(plain, 0, 30);
    EXPECT_GT(inkColumns(caret, 0, 30, 200).second, textInk.second);
}

TEST_F(TextTest, ArabicInATextFieldStartsAtTheRight) {
    auto p = page({300, 30});
    auto f = std::make_shared<TextField>(Rect{0, 0, 300, 30});
    f->setText("ابحث");
    p->addSubview(f);
    auto ink = inkColumns(render(*p), 0, 30);
    EXPECT_GT(ink.second, 295);
    EXPECT_GT(ink.first, 200);
}

}  // namespace
}  // namespace zv::render::testing
