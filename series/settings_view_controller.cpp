#include "series/settings_view_controller.h"

#include <iostream>

#include "appstate/state.h"
#include "platform/foundation/date_formatting.h"
#include "platform/messaging/messaging.h"

namespace zv::app {

SettingsViewController::SettingsViewController() {
    outlet("lotv", lotv_);
    outlet("lotvd", lotvd_);
    action("qry:", &SettingsViewController::qry);
}

void SettingsViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    ref = rtdb::Database::database().reference();
}

void SettingsViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    for (const auto& animation : {lotv(), lotvd()}) {
        if (!animation) continue;
        animation->setContentMode(ui::ContentMode::scaleAspectFit);
        animation->setLoopMode(lottie::LoopMode::loop);
        animation->setAnimationSpeed(1.0);
        animation->play();
    }
}

std::optional<double> SettingsViewController::heightForRowAt(ui::TableView&, const ui::IndexPath& ip) {
    switch (ip.row()) {
        case 0: return 115;
        case 1: return 80;
        case 2: return 72;
        default: return 0;
    }
}

void SettingsViewController::requestIp() {
    auto me = self<SettingsViewController>();
    webApi().ip([me](ServiceResult<std::string> result) {
        if (auto* text = std::get_if<std::string>(&result)) {
            std::cout << "ip answer: " << *text << std::endl;
            me->int_proto = *text;
        } else {
            std::cout << "ip request: no answer" << std::endl;
            std::cout << failureText(result) << std::endl;
        }
    });
}

void SettingsViewController::qry(ui::Object*) {
    requestIp();

    auto token = std::make_shared<std::string>();
    std::weak_ptr<std::string> holder = token;
    Messaging::messaging().tokenWithCompletion([holder](std::optional<std::string> value, std::optional<MessagingError>) {
        auto h = holder.lock();
        if (h && value) *h = *value;
    });

    auto form = ui::AlertController::make("راسلنا", "سيتم التواصل معك في اقرب وقت", ui::AlertController::Style::alert);
    form->addTextField([](ui::TextField& field) { setFieldPlaceholder(field, "ادخل رسالتك هنا"); });
    std::weak_ptr<ui::AlertController> weakForm = form;
    auto me = self<SettingsViewController>();
    // The form's own action holds the token holder as long as the form lives.
    form->addAction(ui::AlertAction::make("إرسال", ui::AlertAction::Style::cancel,
                                          [me, weakForm, token](ui::AlertAction&) {
                                              if (auto f = weakForm.lock()) me->sendQuery(f, token);
                                          }));
    form->addAction(ui::AlertAction::make("رجوع", ui::AlertAction::Style::standard));
    present(form, true);
}

void SettingsViewController::sendQuery(const std::shared_ptr<ui::AlertController>& form,
                                       const std::shared_ptr<std::string>& token) {
    if (!form || form->textFields().empty()) return;
    const std::string text = form->textFields().front()->text();
    if (text.empty()) return;
    std::cout << text << std::endl;

    if (ref) {
        const rtdb::DatabaseReference query = ref->child(kQueriesNode).childByAutoId();
        query.child("query").setValue(form->textFields().front()->text());
        query.child("date").setValue(currentDateString());
        query.child("token").setValue(token ? *token : std::string());
        query.child("ip").setValue(int_proto);
    }

    auto done = ui::AlertController::make("تم استلام رسالتك", "", ui::AlertController::Style::alert);
    done->addAction(ui::AlertAction::make("Ok", ui::AlertAction::Style::standard));
    present(done, true);
}

std::string SettingsViewController::currentDateString() {
    DateFormatter formatter;
    formatter.setDateFormat("dd-MM-yyyy HH:mm");
    // No zone for an unknown abbreviation: the system's zone stays in force.
    formatter.setTimeZone(TimeZone::withAbbreviation("eg"));
    formatter.setLocale("en_us");
    return formatter.string(Date::now());
}

void SettingsViewController::setFieldPlaceholder(ui::TextField& field, const std::string& placeholder) {
    field.setPlaceholder(placeholder);
}

}  // namespace zv::app
