#pragma once
// For fixtures of the application's screens: the platform's reset and the
// application's own state (appstate/) with it, as a new process has them.
#include "appstate/state.h"
#include "tests/support/platform_reset.h"

namespace zv::test_support {

inline void resetApplication(const ResetOptions& options = {}) {
    resetPlatform(options);
    app::resetStateForTesting();
}

}  // namespace zv::test_support
