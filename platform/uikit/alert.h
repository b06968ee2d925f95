#pragma once
// Alerts and action sheets. An alert is a controller presented like any
// other; its view holds real labels, text fields and one button per action,
// so the input path taps them like anything else. Tapping an enabled
// action's button dismisses the alert (animated) and the action's handler
// runs once the dismissal has finished.
//
// Threads: main thread only, like the rest of the view layer.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/controller.h"

namespace zv::ui {

class AlertController;

class AlertAction : public Object {
public:
    ZV_CLASS(AlertAction)
    enum class Style { standard = 0, cancel = 1, destructive = 2 };
    using Handler = std::function<void(AlertAction&)>;

    AlertAction(std::string title, Style style, Handler handler = {});
    static std::shared_ptr<AlertAction> make(std::string title, Style style, Handler handler = {}) {
        return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
    }

    const std::string& title() const { return title_; }
    Style style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    const Handler& handler() const { return handler_; }
    // The button showing the action while its alert is loaded.
    std::shared_ptr<Button> button() const { return button_.lock(); }

private:
    friend class AlertController;
    std::string title_;
    Style style_;
    Handler handler_;
    bool enabled_ = true;
    std::weak_ptr<Button> button_;
};

class AlertController : public ViewController {
public:
    ZV_CLASS(AlertController)
    enum class Style { actionSheet = 0, alert = 1 };
    static constexpr double kDismissDuration = 0.25;

    AlertController(std::string title, std::string message, Style style);
    static std::shared_ptr<AlertController> make(std::string title, std::string message, Style style) {
        return std::make_shared<AlertController>(std::move(title), std::move(message), style);
    }

    const std::string& message() const { return message_; }
    void setMessage(std::string m);
    Style preferredStyle() const { return style_; }

    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    std::shared_ptr<AlertAction> preferredAction() const { return preferred_.lock(); }
    void setPreferredAction(const std::shared_ptr<AlertAction>& a) { preferred_ = a; }

    // Alerts only; the handler configures the new field.
    void addTextField(std::function<void(TextField&)> configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return fields_; }

    // The action whose button the user tapped (the input path calls this).
    void userChoseAction(const std::shared_ptr<AlertAction>& action);

    void loadView() override;
    void viewDidAppear(bool animated) override;
    double transitionDuration() const override { return kDismissDuration; }
    bool presentsByFading() const override { return true; }

    // The views the alert is made of (after its view loads).
    std::shared_ptr<View> box() const { return box_; }
    std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<Label> messageLabel() const { return messageLabel_; }

private:
    std::vector<std::shared_ptr<AlertAction>> orderedActions() const;
    std::string message_;
    Style style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::weak_ptr<AlertAction> preferred_;
    std::vector<std::shared_ptr<TextField>> fields_;
    std::shared_ptr<View> box_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    bool choosing_ = false;
};

}  // namespace zv::ui
