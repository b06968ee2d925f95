#pragma once
// Screens built in code for the screenshot tests and the frame benchmark:
// the series grid with its right-to-left tab bar, the no-network alert,
// labels and the controls.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/uikit.h"

namespace zv::render::screens {

// A poster: two tones split on a diagonal and a disc, in a hue (0..1).
std::shared_ptr<const ui::PixelBuffer> poster(int width, int height, double hue);

// The series front end's tab bar look: right-to-left, titles in
// "Questv1-Bold" 12 in light grey for the normal state.
void styleSeriesTabBar(ui::TabBarController& tabs);

// A three-column grid of posters with Arabic titles under a heading.
class GridController : public ui::ViewController,
                       public ui::CollectionViewDataSource,
                       public ui::CollectionViewDelegateFlowLayout {
public:
    explicit GridController(int items);
    void viewDidLoad() override;
    int numberOfItemsInSection(ui::CollectionView&, int) override { return items_; }
    std::shared_ptr<ui::CollectionViewCell> cellForItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;
    std::optional<ui::Size> sizeForItemAt(ui::CollectionView&, ui::CollectionViewLayout&, const ui::IndexPath&) override;

    std::shared_ptr<ui::CollectionView> grid;
    std::vector<std::shared_ptr<const ui::PixelBuffer>> posters;

private:
    int items_;
};

// Five tabs (the grid first), styled as the series front end, shown in
// `window` and laid out.
std::shared_ptr<ui::TabBarController> showGridScreen(ui::Window& window, int items = 30);

// Presents the no-network alert over what `presenter` shows (not animated).
std::shared_ptr<ui::AlertController> presentNoNetworkAlert(ui::ViewController& presenter);

// A white page of labels: Arabic and English, aligned each way, several
// lines, truncated.
std::shared_ptr<ui::View> labelsPage();

// Buttons, text fields, switches, a segmented control, a spinner and a
// navigation bar on one page.
std::shared_ptr<ui::View> controlsPage();

// Every system symbol the application uses, tinted.
std::shared_ptr<ui::View> symbolsPage();

}  // namespace zv::render::screens
