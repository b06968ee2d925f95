#pragma once
// The cast button: a tap lists the receivers found and connects to the one
// chosen; while connecting or connected a tap offers to stop. It shows the
// filled symbol while a session is connected.
//
// Threads: main thread only, like the rest of the view layer.
#include "platform/uikit/alert.h"
#include "platform/uikit/controls.h"

namespace zv::cast {

class CastButton : public ui::Button {
public:
    ZV_CLASS(CastButton)
    CastButton();
    ~CastButton() override;

    void endTracking(ui::Point p, bool inside) override;
    // Entering a window it matches the cast state: hidden while no receiver
    // is known, selected while connected.
    void didMoveToWindow() override;
    // The button has no title: it reads out its label, which names the
    // state, so dumps and scripts can tell a connected button.
    std::string displayText() const override { return accessibilityLabel(); }
    // What a tap presents (none when there is nothing to offer).
    std::shared_ptr<ui::AlertController> makeSheet();

private:
    void castStateChanged();
};

}  // namespace zv::cast
