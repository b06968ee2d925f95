#pragma once
// The contact tab: a short static table with two looping animations and a
// control that opens a contact form. A message is filed in the realtime
// database under "VIPqueries" with the date, the push token and the public
// IP address the web API reports.
#include <memory>
#include <optional>
#include <string>

#include "platform/lottie/animation_view.h"
#include "platform/rtdb/database.h"
#include "platform/uikit/uikit.h"

namespace zv::app {

class SettingsViewController : public ui::TableViewController {
public:
    ZV_CLASS(SettingsViewController)
    static constexpr const char* kQueriesNode = "VIPqueries";

    SettingsViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    std::optional<double> heightForRowAt(ui::TableView&, const ui::IndexPath& ip) override;

    // Opens the contact form (the control's action).
    void qry(ui::Object* sender);
    // Files the form's message, if any, and confirms it.
    void sendQuery(const std::shared_ptr<ui::AlertController>& form, const std::shared_ptr<std::string>& token);

    // The local date and time as "dd-MM-yyyy HH:mm", Western digits.
    static std::string currentDateString();
    static void setFieldPlaceholder(ui::TextField& field, const std::string& placeholder);

    std::shared_ptr<lottie::AnimationView> lotv() const { return lotv_.lock(); }
    std::shared_ptr<lottie::AnimationView> lotvd() const { return lotvd_.lock(); }

    std::optional<rtdb::DatabaseReference> ref;
    std::string int_proto;

private:
    void requestIp();

    std::weak_ptr<lottie::AnimationView> lotv_;
    std::weak_ptr<lottie::AnimationView> lotvd_;
};

}  // namespace zv::app
