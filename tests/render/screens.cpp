/*
 * Builds the screens that the screenshot tests render. `poster` paints synthetic 2:3 pictures, and
 * `GridController` makes ten of them once, then hands them out through its data-source methods by
 * item index. `showGridScreen` puts that controller first among five tabs, restyles the tab bar,
 * installs the tabs in the window and lays them out, so a render can follow at once. The label,
 * control and symbol pages are standalone views with fixed frames and their own backgrounds, so
 * they can be rendered without a window.
 */
#include "screens.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/runloop/runloop.h"

namespace zv::render::screens {

using namespace zv::ui;

namespace {

// Dark background shared by the grid's root view, the collection view and every plain tab, so no
// seam shows between them.
const Color kPage = Color::hex(0x111114);

// HSV to RGB. `fmod` wraps the hue into one turn, so hue + 0.5 = 1.4 acts as 0.4; times six, the
// integer part picks the sector and `f` is the position inside it. Example: hsv(0, 0.55, 0.85)
// gives sector 0, f 0, p = t = 0.3825, so {0.85, 0.3825, 0.3825}, which is 217, 98, 98 after
// `argb`.
Color hsv(double h, double s, double v) {
    h = std::fmod(h, 1.0) * 6;
    int i = static_cast<int>(h);
    double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
        case 0: return {v, t, p, 1};
        case 1: return {q, v, p, 1};
        case 2: return {p, v, t, 1};
        case 3: return {p, q, v, 1};
        case 4: return {t, p, v, 1};
        default: return {v, p, q, 1};
    }
}

// Each channel is clamped to 0..1, scaled to 0..255 and rounded, then packed as red, green, blue
// under an opaque top byte; the colour's own alpha is ignored.
std::uint32_t argb(const Color& c) {
    auto ch = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return 0xFF000000u | ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

// Ten titles, reused in a cycle by item index modulo their count.
const char* const kTitles[] = {"الرحلة",       "بيت العائلة", "أيام الصيف", "الطريق الطويل", "ليالي المدينة",
                               "حكاية قديمة", "الغريب",      "على الحافة", "زمن البدايات",  "البحر الأزرق"};

// A poster cell: the image fills the full width at 1.5 times that height, with rounded corners and
// an aspect-fill crop; an 18-point title line sits below it.
class PosterCell : public CollectionViewCell {
public:
    ZV_CLASS(PosterCell)
    PosterCell() {
        image = std::make_shared<ImageView>();
        image->setContentMode(ContentMode::scaleAspectFill);
        image->setClipsToBounds(true);
        image->setCornerRadius(8);
        image->setBackgroundColor(Color::hex(0x26262B));
        title = std::make_shared<Label>();
        title->setFont(Font::system(13, FontWeight::semibold));
        title->setTextColor(Color::white(0.92));
        title->setTextAlignment(TextAlignment::natural);
        contentView()->addSubview(image);
        contentView()->addSubview(title);
    }
    // The base layout runs first, and both frames come from the content view's width. Example:
    // width 115 gives an image of 115 x 172.5 and a title at (2, 176.5) that is 111 wide.
    void layoutSubviews() override {
        CollectionViewCell::layoutSubviews();
        Rect b = contentView()->bounds();
        image->setFrame({0, 0, b.width(), b.width() * 1.5});
        title->setFrame({2, b.width() * 1.5 + 4, b.width() - 4, 18});
    }
    std::shared_ptr<ImageView> image;
    std::shared_ptr<Label> title;
};

// An empty page in the shared dark colour whose only content is its tab title and symbol.
std::shared_ptr<ViewController> plainTab(const std::string& title, const std::string& symbol) {
    auto vc = std::make_shared<ViewController>();
    vc->view()->setBackgroundColor(kPage);
    vc->tabBarItem()->setTitle(title);
    vc->tabBarItem()->setImage(Image::systemNamed(symbol));
    return vc;
}

// Small factory for a configured label; the colour defaults to the standard label colour.
std::shared_ptr<Label> label(const Rect& frame, const std::string& text, Font font, TextAlignment align,
                             Color color = Color::label()) {
    auto l = std::make_shared<Label>(frame);
    l->setText(text);
    l->setFont(std::move(font));
    l->setTextAlignment(align);
    l->setTextColor(color);
    return l;
}

}  // namespace

// The stride is exactly width × 4 bytes, and each row is written as 32-bit pixels. Three colours
// come from the hue: a light top, a darker bottom shifted by 0.08, and a disc at the opposite hue.
// The disc wins over the two tones. The split line crosses the middle column at 55% of the height
// and falls by 0.35 per pixel to the right. Example at 400 x 600: the disc is centred at (248,
// 204) with radius 80, and at x = 200 the bottom tone starts below y = 330.
std::shared_ptr<const PixelBuffer> poster(int width, int height, double hue) {
    auto px = std::make_shared<PixelBuffer>();
    px->width = width;
    px->height = height;
    px->stride = width * 4;
    px->pixels.resize(static_cast<std::size_t>(px->stride) * height);
    std::uint32_t top = argb(hsv(hue, 0.55, 0.85));
    std::uint32_t bottom = argb(hsv(hue + 0.08, 0.75, 0.45));
    std::uint32_t disc = argb(hsv(hue + 0.5, 0.35, 0.95));
    double cx = width * 0.62, cy = height * 0.34, r = width * 0.2;
    for (int y = 0; y < height; ++y) {
        // Each row starts `stride` bytes after the previous one, so the row pointer steps by bytes
        // before it is read as pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(px->pixels.data() + static_cast<std::size_t>(y) * px->stride);
        for (int x = 0; x < width; ++x) {
            bool lower = y > height * 0.55 + (x - width / 2.0) * 0.35;
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            row[x] = dx * dx + dy * dy < r * r ? disc : lower ? bottom : top;
        }
    }
    return px;
}

// The title colour and font are set on `TabBarItem::appearance()`, not on this bar, so they apply
// to items through that shared appearance. `setNeedsLayout` makes the bar lay out again under the
// forced right-to-left direction.
void styleSeriesTabBar(TabBarController& tabs) {
    auto& bar = tabs.tabBar();
    bar->setSemanticContentAttribute(SemanticContentAttribute::forceRightToLeft);
    bar->setBackgroundColor(Color::hex(0x18181C));
    bar->setBarTintColor(Color::hex(0x18181C));
    TabBarItem::appearance().setTitleTextAttributes({Font::named("Questv1-Bold", 12), Color::lightGray()},
                                                    ControlStates::normal);
    bar->setNeedsLayout();
}

// Ten posters of 400 x 600 at hues 0, 0.1 … 0.9, made once here. Every cell shares them, so equal
// images can hit the renderer's scaled-image cache.
GridController::GridController(int items) : items_(items) {
    for (int i = 0; i < 10; ++i) posters.push_back(poster(400, 600, i / 10.0));
    tabBarItem()->setTitle("الرئيسية");
    tabBarItem()->setImage(Image::systemNamed("house"));
    tabBarItem()->setSelectedImage(Image::systemNamed("house.fill"));
}

// The heading sits 54 points down, and the collection view fills everything from y = 100 to the
// bottom. Both autoresizing masks keep them following the root's size. `shared_from_this` needs
// the controller to be owned by a `shared_ptr`, as in `showGridScreen`.
void GridController::viewDidLoad() {
    auto& root = view();
    root->setBackgroundColor(kPage);
    Rect b = root->bounds();
    auto heading = label({16, 54, b.width() - 32, 40}, "مسلسلات", Font::system(28, FontWeight::bold),
                         TextAlignment::natural, Color::white());
    heading->setAutoresizingMask(Autoresizing::flexibleWidth);
    root->addSubview(heading);
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->setSectionInset({8, 12, 16, 12});
    layout->setMinimumInteritemSpacing(10);
    layout->setMinimumLineSpacing(14);
    grid = std::make_shared<CollectionView>(Rect{0, 100, b.width(), b.height() - 100}, layout);
    grid->setAutoresizingMask(Autoresizing::flexibleSize);
    grid->setBackgroundColor(kPage);
    grid->setSemanticContentAttribute(SemanticContentAttribute::forceRightToLeft);
    grid->registerClass<PosterCell>("poster");
    grid->setDataSource(std::static_pointer_cast<GridController>(shared_from_this()));
    grid->setDelegate(std::static_pointer_cast<GridController>(shared_from_this()));
    root->addSubview(grid);
}

// The static cast relies on "poster" being registered to `PosterCell` in `viewDidLoad`. Posters
// and titles each cycle modulo ten, so any item count works.
std::shared_ptr<CollectionViewCell> GridController::cellForItemAt(CollectionView& cv, const IndexPath& ip) {
    auto cell = std::static_pointer_cast<PosterCell>(cv.dequeueReusableCell("poster", ip));
    cell->image->setImage(Image(posters[ip.item % posters.size()], 1));
    cell->title->setText(kTitles[ip.item % std::size(kTitles)]);
    return cell;
}

// Three columns: the width minus the 24 points of side insets (12 + 12) minus the two 10-point
// gaps, divided by three and floored. Example at 390: (390 − 44) / 3 = 115.33, which floors to
// 115. The cell is 115 x 198.5, that is, the 172.5 image plus 26 for the title line and its gaps.
std::optional<Size> GridController::sizeForItemAt(CollectionView& cv, CollectionViewLayout&, const IndexPath&) {
    double w = std::floor((cv.bounds().width() - 24 - 20) / 3);
    return Size{w, w * 1.5 + 26};
}

// The order matters. The tabs and their style are set before the controller becomes the window's
// root, and `layoutIfNeeded` runs last so that frames exist before anyone renders.
std::shared_ptr<TabBarController> showGridScreen(Window& window, int items) {
    auto tabs = std::make_shared<TabBarController>();
    auto grid = std::make_shared<GridController>(items);
    tabs->setViewControllers({grid, plainTab("المفضلة", "heart"), plainTab("بحث", "magnifyingglass"),
                              plainTab("مباشر", "tv"), plainTab("حسابي", "person")});
    styleSeriesTabBar(*tabs);
    window.setRootViewController(tabs);
    window.makeKeyAndVisible();
    window.layoutIfNeeded();
    return tabs;
}

// One action only, and no animation, so the alert is in place for the next frame.
std::shared_ptr<AlertController> presentNoNetworkAlert(ViewController& presenter) {
    auto alert = AlertController::make("لا توجد شبكة", "تأكد من وجود شبكة انترنت لديك ⚠️", AlertController::Style::alert);
    alert->addAction(AlertAction::make("حاول مرة اخرى", AlertAction::Style::standard));
    presenter.present(alert, false);
    return alert;
}

// Each label has a pale guide view with the same frame, added just before it so the text is drawn
// over it. Rows advance 30 then 34 points per Arabic/English pair, so the four alignments fill y
// 12 to 268. Below them come the two-line paragraph at 268, the 200-point truncated title at 340
// and the red warning at 372, ending at 402 within the 420 page.
std::shared_ptr<View> labelsPage() {
    auto page = std::make_shared<View>(Rect{0, 0, 390, 420});
    page->setBackgroundColor(Color::white());
    const std::string arabic = "تأكد من وجود شبكة انترنت لديك";
    const std::string english = "Check your internet connection";
    auto guide = [&](double y, double h) {
        auto g = std::make_shared<View>(Rect{16, y, 358, h});
        g->setBackgroundColor(Color::hex(0xEEF3FF));
        page->addSubview(g);
        return g;
    };
    double y = 12;
    for (auto align : {TextAlignment::natural, TextAlignment::left, TextAlignment::center, TextAlignment::right}) {
        guide(y, 26);
        page->addSubview(label({16, y, 358, 26}, arabic, Font::system(17), align));
        y += 30;
        guide(y, 26);
        page->addSubview(label({16, y, 358, 26}, english, Font::system(17), align));
        y += 34;
    }
    auto para = label({16, y, 358, 64},
                      "مسلسل عائلي عن ثلاثة إخوة يعودون إلى بيتهم القديم بعد غياب طويل، فتتكشف أسرار "
                      "قديمة وتتغير حياتهم إلى الأبد في صيف لا ينسى.",
                      Font::system(15), TextAlignment::natural, Color::secondaryLabel());
    para->setNumberOfLines(2);
    guide(y, 64);
    page->addSubview(para);
    y += 72;
    auto cut = label({16, y, 200, 24}, "A very long English title that cannot fit", Font::system(17, FontWeight::semibold),
                     TextAlignment::natural);
    guide(y, 24)->setFrame({16, y, 200, 24});
    page->addSubview(cut);
    y += 32;
    page->addSubview(label({16, y, 358, 30}, "لا توجد شبكة ⚠️", Font::named("Questv1-Bold", 22), TextAlignment::center,
                           Color::systemRed()));
    return page;
}

// All frames are fixed within the 390 x 470 page. The search field carries the accessibility
// identifier "search" so that a test can find it and make it first responder. The table shows
// three static rows; only the middle one has a checkmark, and the others have disclosure
// indicators.
std::shared_ptr<View> controlsPage() {
    auto page = std::make_shared<View>(Rect{0, 0, 390, 470});
    page->setBackgroundColor(Color::hex(0xF2F2F7));

    auto bar = std::make_shared<NavigationBar>();
    bar->setFrame({0, 0, 390, 44});
    bar->titleLabel()->setText("الإعدادات");
    page->addSubview(bar);

    auto play = std::make_shared<Button>(ButtonType::system, Rect{16, 56, 110, 36});
    play->setTitle(std::string(" Play"), ControlStates::normal);
    play->setImage(Image::systemNamed("play.fill"), ControlStates::normal);
    page->addSubview(play);

    auto watch = std::make_shared<Button>(ButtonType::custom, Rect{138, 56, 130, 36});
    watch->setTitle(std::string("شاهد الآن"), ControlStates::normal);
    watch->titleLabel()->setFont(Font::system(16, FontWeight::semibold));
    watch->setBackgroundColor(Color::systemBlue());
    watch->setCornerRadius(10);
    page->addSubview(watch);

    auto heart = std::make_shared<Button>(ButtonType::system, Rect{282, 56, 40, 36});
    heart->setImage(Image::systemNamed("suit.heart.fill"), ControlStates::normal);
    heart->setTintColor(Color::systemRed());
    page->addSubview(heart);

    auto off = std::make_shared<Button>(ButtonType::system, Rect{326, 56, 56, 36});
    off->setTitle(std::string("Off"), ControlStates::normal);
    off->setEnabled(false);
    page->addSubview(off);

    auto search = std::make_shared<TextField>(Rect{16, 104, 358, 36});
    search->setBorderStyle(TextBorderStyle::roundedRect);
    search->setPlaceholder("ابحث عن مسلسل");
    search->setFont(Font::system(16));
    search->setAccessibilityIdentifier("search");
    page->addSubview(search);

    auto name = std::make_shared<TextField>(Rect{16, 148, 175, 36});
    name->setBorderStyle(TextBorderStyle::roundedRect);
    name->setText("user@example.org");
    name->setFont(Font::system(15));
    page->addSubview(name);

    auto secret = std::make_shared<TextField>(Rect{199, 148, 175, 36});
    secret->setBorderStyle(TextBorderStyle::roundedRect);
    secret->setText("hunter2");
    secret->setSecureTextEntry(true);
    secret->setFont(Font::system(15));
    page->addSubview(secret);

    auto on = std::make_shared<Switch>(Rect{16, 198, 51, 31});
    on->setOn(true);
    page->addSubview(on);
    auto offSwitch = std::make_shared<Switch>(Rect{80, 198, 51, 31});
    page->addSubview(offSwitch);

    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::large);
    spinner->setFrame({150, 195, 37, 37});
    spinner->startAnimating();
    page->addSubview(spinner);
    auto small = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::medium);
    small->setFrame({200, 203, 20, 20});
    small->setColor(Color::systemBlue());
    small->startAnimating();
    page->addSubview(small);

    auto sizes = std::make_shared<SegmentedControl>(std::vector<std::string>{"Small", "Normal", "Large"});
    sizes->setFrame({16, 244, 358, 32});
    sizes->setSelectedSegmentIndex(1);
    page->addSubview(sizes);
    auto kinds = std::make_shared<SegmentedControl>(std::vector<std::string>{"الكل", "مسلسلات", "أفلام"});
    kinds->setFrame({16, 284, 358, 32});
    kinds->setSemanticContentAttribute(SemanticContentAttribute::forceRightToLeft);
    kinds->setSelectedSegmentIndex(0);
    page->addSubview(kinds);

    auto table = std::make_shared<TableView>(Rect{0, 328, 390, 132}, TableViewStyle::plain);
    table->setBackgroundColor(Color::white());
    std::vector<std::shared_ptr<TableViewCell>> rows;
    const char* texts[] = {"Subtitle Size", "Remember me", "Clear the cache"};
    for (int i = 0; i < 3; ++i) {
        auto cell = std::make_shared<TableViewCell>(Rect{0, 0, 390, 44});
        cell->textLabel()->setText(texts[i]);
        cell->setAccessoryType(i == 1 ? TableViewCell::AccessoryType::checkmark
                                      : TableViewCell::AccessoryType::disclosureIndicator);
        rows.push_back(cell);
    }
    table->setStaticSections({rows});
    page->addSubview(table);
    return page;
}

std::shared_ptr<View> symbolsPage() {
    const char* names[] = {"suit.heart",  "suit.heart.fill", "checkmark.circle.fill", "circle",        "house",
                           "heart",       "magnifyingglass", "tv",                    "envelope",      "person",
                           "gearshape",   "film",            "play.rectangle",        "chevron.left",  "play.fill",
                           "xmark",       "house.fill",      "person.fill",           "gearshape.fill", "film.fill"};
    // A 5 × 4 grid of 48-point image views on a 56-point pitch with an 8-point margin, giving a
    // 288 x 232 page. Item `i` goes to column i % 5 and row i / 5. Every third item starting at
    // index 1 is tinted red, and the rest blue.
    auto page = std::make_shared<View>(Rect{0, 0, 5 * 56 + 8, 4 * 56 + 8});
    page->setBackgroundColor(Color::white());
    int i = 0;
    for (const char* n : names) {
        auto iv = std::make_shared<ImageView>(Rect{8.0 + (i % 5) * 56, 8.0 + (i / 5) * 56, 48, 48});
        iv->setImage(Image::systemNamed(n));
        iv->setContentMode(ContentMode::scaleAspectFit);
        iv->setTintColor(i % 3 == 1 ? Color::systemRed() : Color::systemBlue());
        page->addSubview(iv);
        ++i;
    }
    return page;
}

}  // namespace zv::render::screens
