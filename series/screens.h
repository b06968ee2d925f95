#pragma once
// The series front end's top-level screens, as the tab bar and the
// storyboard know them by class name. Each is an empty screen until it is
// built; a built screen moves to its own files.
#include "platform/uikit/uikit.h"
#include "series/container_table_view_controller.h"
#include "series/live_cells.h"
#include "series/one_view_controller.h"
#include "series/onee_view_controller.h"

namespace zv::app {

// Favourites.
class fakViewController : public ui::ViewController {
public:
    ZV_CLASS(fakViewController)
};

// Search.
class TwoViewController : public ui::ViewController {
public:
    ZV_CLASS(TwoViewController)
};

// Live channels.
class LivViewController : public ui::ViewController {
public:
    ZV_CLASS(LivViewController)
};

// Contact (a static table).
class SettingsViewController : public ui::TableViewController {
public:
    ZV_CLASS(SettingsViewController)
};

// Registers the classes above, the series home and its cells, the series
// page with its cell and the trailer's web view, and the shared live cells
// for the storyboard (idempotent).
void registerSeriesClasses();

}  // namespace zv::app
