/*
 * Declares the settings screen: its storyboard outlets as weak references with locking getters,
 * its action handlers, and the passcode entries that the lock flow's handlers share.
 */
#pragma once
// The IPTV front end's settings: player and playlist values of the settings
// record, the interface language, the parental lock, and the way out.
#include <memory>
#include <string>

#include <vector>

#include "model/settings_model.h"
#include "platform/uikit/uikit.h"

namespace zv::app {

// kLogoutSegue is the one exit used by logout, by a language change and by a completed parental
// lock.
class SettingViewController : public ui::TableViewController {
public:
    ZV_CLASS(SettingViewController)
    static constexpr const char* kLogoutSegue = "logout";

    SettingViewController();

    void viewDidLoad() override;

    void buffer(ui::Object*);
    void format(ui::Object*);
    void epg(ui::Object*);
    void refreshList(ui::Object*);
    void subtitle(ui::Object*);
    void useragent(ui::Object*);
    void hardwareSwitch(ui::Object* sender);
    void filter(ui::Object* sender);
    void notificationSwitch(ui::Object* sender);
    void lang(ui::Object*);
    void logout(ui::Object*);
    void lockPressed(ui::Object* sender);
    void textFieldDidChange(ui::Object* sender);

    // The parental-lock alert's "Lock", made on first use.
    const std::shared_ptr<ui::AlertAction>& lockAction();

    // The passcode entries from the fields tagged 1 and 2; textFieldDidChange fills them, and
    // lockAction compares them and then clears them.
    std::string lock1;
    std::string lock2;

// Each use makes a public getter that returns the locked outlet, which is null once the view is
// released, and a private weak field; each expansion leaves access set to private.
#define ZV_OUTLET(Type, name) \
public: \
    std::shared_ptr<Type> name##Outlet() const { return name##_.lock(); } \
private: \
    std::weak_ptr<Type> name##_;
    ZV_OUTLET(ui::Button, subtl)
    ZV_OUTLET(ui::Button, notif)
    ZV_OUTLET(ui::Label, playlist)
    ZV_OUTLET(ui::Label, app)
    ZV_OUTLET(ui::Label, player)
    ZV_OUTLET(ui::Button, parental)
    ZV_OUTLET(ui::Button, format)
    ZV_OUTLET(ui::Button, buffer)
    ZV_OUTLET(ui::Button, epg)
    ZV_OUTLET(ui::Button, expiry)
    ZV_OUTLET(ui::Button, logout)
    ZV_OUTLET(ui::Button, refresh)
    ZV_OUTLET(ui::Button, langua)
    ZV_OUTLET(ui::Label, topLabel)
    ZV_OUTLET(ui::Label, bufferLabel)
    ZV_OUTLET(ui::Switch, hardSwitch)
    ZV_OUTLET(ui::Label, formatLabel)
    ZV_OUTLET(ui::Label, epgLabel)
    ZV_OUTLET(ui::Switch, filtSwitch)
    ZV_OUTLET(ui::Label, languageLabel)
    ZV_OUTLET(ui::Switch, lockSwitch)
    ZV_OUTLET(ui::Label, refreshLabel)
    ZV_OUTLET(ui::Switch, notiSwitch)
    ZV_OUTLET(ui::Label, expiryLabel)
    ZV_OUTLET(ui::Label, subtitleLabel)
    ZV_OUTLET(ui::Label, agentLabel)
#undef ZV_OUTLET

private:
    // title is the alert button's text; stored is the value written to the setting and shown in
    // the row's label.
    struct Choice {
        const char* title;
        const char* stored;
    };
    void presentChoices(const std::string& title, const std::string& message, std::vector<Choice> choices,
                        std::string settings_model::*field, std::shared_ptr<ui::Label> (SettingViewController::*label)() const);
    void changeLanguage(bool english);
    // Filled by lockAction on first use and kept for the controller's life.
    std::shared_ptr<ui::AlertAction> lockAction_;
};

}  // namespace zv::app
