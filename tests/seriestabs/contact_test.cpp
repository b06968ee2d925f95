// The contact tab: its rows, the two looping animations, and the contact
// form that files a message in zorivel-service's realtime database.
#include "tests/seriestabs/tabs_support.h"

#include <stdlib.h>
#include <time.h>
#include <unicode/locid.h>

#include "platform/foundation/date_formatting.h"
#include "platform/messaging/messaging.h"
#include "platform/render/renderer.h"
#include "platform/uikit/dump.h"

namespace zv::app::tabs_test {
namespace {

// 5 March 2024, 12:07 UTC: 14:07 in Cairo (UTC+2, no summer time in 2024 then).
constexpr double kMarch5th2024At1207Utc = 1709640420;

class ContactTest : public TabTest {
protected:
    void SetUp() override {
        TabTest::SetUp();
        Date::setNowSourceForTesting([] { return Date{kMarch5th2024At1207Utc}; });
        const char* tz = ::getenv("TZ");
        savedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "Africa/Cairo", 1);
        ::tzset();
    }
    void TearDown() override {
        if (savedTz)
            ::setenv("TZ", savedTz->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        TabTest::TearDown();
    }

    std::shared_ptr<SettingsViewController> open() {
        auto screen = show<SettingsViewController>("contact");
        EXPECT_TRUE(screen && screen->lotv() && screen->lotvd());
        return screen;
    }

    // Opens the form through the row's control and types `text` into it.
    std::shared_ptr<ui::AlertController> openForm(SettingsViewController& screen, const std::string& text) {
        auto write = ui::findViewByIdentifier(screen.view(), "contact.write");
        EXPECT_TRUE(tap(write));
        auto form = topAs<ui::AlertController>();
        if (!form) return nullptr;
        EXPECT_EQ(form->title(), "راسلنا");
        EXPECT_EQ(form->message(), "سيتم التواصل معك في اقرب وقت");
        EXPECT_EQ(form->textFields().size(), 1u);
        EXPECT_EQ(form->textFields()[0]->placeholder(), "ادخل رسالتك هنا");
        if (!text.empty()) {
            EXPECT_TRUE(tap(form->textFields()[0]));
            window_->typeText(text);
        }
        return form;
    }

    bool stored(std::size_t messages) {
        return pump([&] {
            auto all = server->vipQueries();
            if (all.size() != messages) return false;
            for (const auto& [key, children] : all)
                if (children.size() != 4) return false;
            return true;
        });
    }

    std::optional<std::string> savedTz;
};

TEST_F(ContactTest, ThreeRowsOfFixedHeightAndAnyFurtherRowHidden) {
    auto screen = open();
    auto table = screen->tableView();
    const double heights[] = {115, 80, 72};
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    for (int row = 0; row < 3; ++row) {
        auto cell = table->cellForRow({0, row});
        ASSERT_TRUE(cell) << row;
        EXPECT_DOUBLE_EQ(cell->frame().height(), heights[row]) << row;
    }
    for (int row : {3, 4, 40}) EXPECT_EQ(screen->heightForRowAt(*table, {0, row}), 0.0) << row;
}

TEST_F(ContactTest, TheAnimationsLoopWhileShownAndAreDrawnOnlyThen) {
    auto screen = open();
    for (const auto& animation : {screen->lotv(), screen->lotvd()}) {
        ASSERT_TRUE(animation->hasAnimation());
        EXPECT_EQ(animation->contentMode(), ui::ContentMode::scaleAspectFit);
        EXPECT_EQ(animation->loopMode(), lottie::LoopMode::loop);
        EXPECT_EQ(animation->animationSpeed(), 1.0);
        EXPECT_TRUE(animation->isAnimationPlaying());
    }
    EXPECT_NE(screen->lotv()->animationName(), screen->lotvd()->animationName());

    // Frames follow the clock and start over at the end.
    auto chat = screen->lotv();
    const std::size_t total = chat->totalFrames();
    ASSERT_GT(total, 2u);
    chat->play();
    EXPECT_EQ(chat->currentFrame(), 0u);
    MainQueue::main().advance(1.0 / 30 * 2 + 1e-6);
    EXPECT_EQ(chat->currentFrame(), 2u);
    MainQueue::main().advance(static_cast<double>(total) / 30);
    EXPECT_EQ(chat->currentFrame(), 2u);
    EXPECT_TRUE(chat->isAnimationPlaying());

    // The renderer draws them, and keeps frames coming, only while they show.
    render::Renderer renderer;
    const auto before = chat->framesDrawn();
    renderer.renderWindow(*window_);
    EXPECT_EQ(chat->framesDrawn(), before + 1);
    EXPECT_TRUE(renderer.lastFrameAnimating());
    screen->lotv()->setHidden(true);
    screen->lotvd()->setHidden(true);
    renderer.renderWindow(*window_);
    EXPECT_EQ(chat->framesDrawn(), before + 1);
    EXPECT_FALSE(renderer.lastFrameAnimating());
}

TEST_F(ContactTest, AMessageIsFiledAsFourStringsUnderANewKey) {
    Messaging::messaging().configure();
    std::string token;
    Messaging::messaging().tokenWithCompletion(
        [&](std::optional<std::string> t, std::optional<MessagingError>) { token = t.value_or(""); });
    ASSERT_TRUE(pump([&] { return !token.empty(); }));
    auto screen = open();
    auto form = openForm(*screen, "  أريد مسلسلاً جديداً ");
    ASSERT_TRUE(form);
    // The IP answer and the token arrive while the form is open.
    ASSERT_TRUE(pump([&] { return !screen->int_proto.empty(); }));
    ASSERT_TRUE(tap(alertButton("إرسال")));

    auto done = topAs<ui::AlertController>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title(), "تم استلام رسالتك");
    EXPECT_EQ(done->message(), "");
    ASSERT_EQ(done->actions().size(), 1u);
    EXPECT_EQ(done->actions()[0]->title(), "Ok");

    ASSERT_TRUE(stored(1));
    const auto all = server->vipQueries();
    const auto& [key, message] = *all.begin();
    EXPECT_EQ(key.size(), 20u);
    EXPECT_EQ(message.at("query"), "  أريد مسلسلاً جديداً ");  // as typed, not trimmed
    EXPECT_EQ(message.at("date"), "05-03-2024 14:07");
    EXPECT_EQ(message.at("ip"), "127.0.0.1");
    EXPECT_EQ(message.at("token"), token);
    // Four separate writes under the one key.
    EXPECT_EQ(requestsTo("/rtdb/VIPqueries/" + key + "/query.json"), 1u);
    std::size_t writes = 0;
    for (const auto& r : server->requests()) writes += r.method == "PUT";
    EXPECT_EQ(writes, 4u);
}

TEST_F(ContactTest, SentBeforeTheAnswersTheMessageCarriesWhatIsThereThen) {
    // The IP answer is slow and the messaging client gives no token.
    service::Fault slow;
    slow.delay_ms = 1500;
    server->setFault("/ios/ip", slow);
    auto screen = open();
    auto form = openForm(*screen, "أولى");
    ASSERT_TRUE(form);
    ASSERT_TRUE(tap(alertButton("إرسال")));
    ASSERT_TRUE(stored(1));
    auto first = server->vipQueries().begin()->second;
    EXPECT_EQ(first.at("ip"), "");
    EXPECT_EQ(first.at("token"), "");
    ASSERT_TRUE(tap(alertButton("Ok")));

    // The first form's address arrives late; a second form, whose own
    // request is slow again, carries it.
    ASSERT_TRUE(pump([&] { return screen->int_proto == "127.0.0.1"; }));
    form = openForm(*screen, "ثانية");
    ASSERT_TRUE(form);
    ASSERT_TRUE(tap(alertButton("إرسال")));
    ASSERT_TRUE(stored(2));
    auto all = server->vipQueries();
    // Two children under two different keys.
    ASSERT_EQ(all.size(), 2u);
    std::map<std::string, std::string> ipByQuery;
    for (const auto& [key, children] : all) ipByQuery[children.at("query")] = children.at("ip");
    EXPECT_EQ(ipByQuery, (std::map<std::string, std::string>{{"أولى", ""}, {"ثانية", "127.0.0.1"}}));
}

TEST_F(ContactTest, AnEmptyMessageOrGoingBackFilesNothing) {
    auto screen = open();
    for (const char* button : {"إرسال", "رجوع"}) {
        SCOPED_TRACE(button);
        auto form = openForm(*screen, "");
        ASSERT_TRUE(form);
        ASSERT_TRUE(tap(alertButton(button)));
        EXPECT_FALSE(topAs<ui::AlertController>());
    }
    // A blank only is not empty: it is sent.
    auto form = openForm(*screen, " ");
    ASSERT_TRUE(tap(alertButton("رجوع")));
    ASSERT_TRUE(test_support::settle());  // a write would have been answered by now
    EXPECT_TRUE(server->vipQueries().empty());
    std::size_t writes = 0;
    for (const auto& r : server->requests()) writes += r.method == "PUT";
    EXPECT_EQ(writes, 0u);

    form = openForm(*screen, " ");
    ASSERT_TRUE(tap(alertButton("إرسال")));
    ASSERT_TRUE(stored(1));
    EXPECT_EQ(server->vipQueries().begin()->second.at("query"), " ");
}

TEST_F(ContactTest, TheDateReadsTheSameWhateverTheLocaleAndFallsBackToTheSystemZone) {
    // "eg" is no abbreviation the platform knows: the system's zone is used.
    EXPECT_FALSE(TimeZone::withAbbreviation("eg"));
    EXPECT_TRUE(TimeZone::withAbbreviation("EET"));
    const icu::Locale savedLocale = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    for (const char* locale : {"ar_EG", "fa_IR", "en_US", "th_TH_TH"}) {
        SCOPED_TRACE(locale);
        icu::Locale::setDefault(icu::Locale(locale), status);
        EXPECT_EQ(SettingsViewController::currentDateString(), "05-03-2024 14:07");
    }
    icu::Locale::setDefault(savedLocale, status);

    // Another system zone, another reading of the same moment.
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    EXPECT_EQ(SettingsViewController::currentDateString(), "05-03-2024 21:07");
}

}  // namespace
}  // namespace zv::app::tabs_test
