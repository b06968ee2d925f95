#pragma once
// The series front end's screens, as the tab bar and the storyboard know
// them by class name.
#include "platform/uikit/uikit.h"
#include "series/container_table_view_controller.h"
#include "series/fak_view_controller.h"
#include "series/liv_view_controller.h"
#include "ui/live_cells.h"
#include "series/one_view_controller.h"
#include "series/onee_view_controller.h"
#include "series/settings_view_controller.h"
#include "series/two_view_controller.h"

namespace zv::app {

// Registers the series front end's screens and cells, the trailer's web
// view and the contact tab's two animations for the storyboard (idempotent).
void registerSeriesClasses();

}  // namespace zv::app
