#pragma once

#include "app/LiteOptions.h"

namespace ondara::app {

// Runs OndaraLite in the desktop's system tray until it ends, with the
// user's folders and preference domains; answers the exit status. SIGINT
// and SIGTERM must be blocked (they end it cleanly).
int runTray(int& argc, char** argv, const LiteOptions& options,
            const platform::UserFolders& folders, std::shared_ptr<PreferenceStore> preferences);

} // namespace ondara::app
