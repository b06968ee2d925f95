#pragma once
// One setting at a time: copy the record, change one field, store it whole.
#include "appstate/state.h"

namespace zv::app {

template <class Change>
void changeSetting(Change change) {
    settings_model copy = app_settings();
    change(copy);
    app_settings() = copy;
    saveSettings();
}

}  // namespace zv::app
