#pragma once
// The series page's host: the poster behind everything, the favourite heart
// and the back button, with the details table embedded in a container.
#include <memory>

#include "platform/cast/cast.h"
#include "platform/uikit/uikit.h"
#include "series/one_view_controller.h"

namespace zv::app {

class OneeViewController : public ui::ViewController, public SeriesPageInput {
public:
    ZV_CLASS(OneeViewController)
    static constexpr const char* kHeartSymbol = "suit.heart";
    static constexpr const char* kHeartFilledSymbol = "suit.heart.fill";

    OneeViewController();

    void viewDidLoad() override;
    void prepare(ui::StoryboardSegue& segue, ui::Object* sender) override;
    void viewWillAppear(bool animated) override;

    // The heart's action: the favourite toggle.
    void lik(ui::Object* sender);
    // Back to the root of the navigation stack.
    void back(ui::Object* sender);

    std::shared_ptr<ui::ImageView> bg() const { return bg_.lock(); }
    std::shared_ptr<ui::Button> fakButton() const { return fakButton_.lock(); }
    std::shared_ptr<ui::Button> bck() const { return bck_.lock(); }

    // The shared cast context's, none without a context.
    cast::SessionManager* sessionManager = nullptr;

private:
    void showHeart(bool filled);

    std::weak_ptr<ui::ImageView> bg_;
    std::weak_ptr<ui::Button> fakButton_;
    std::weak_ptr<ui::Button> bck_;
};

}  // namespace zv::app
