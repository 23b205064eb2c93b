#pragma once

#include "browser/BrowserWindowController.h"

namespace Vorel::Test {

// What a plain test window runs on: its settings, shell, file operations and viewer.
// A test adds what it looks at (item actions, transfers, the columns) to the copy.
inline BrowserServices plainServices(Settings &settings,
                                     ShellServices &shell,
                                     FileOperations &fileOperations,
                                     ViewerServices &viewer)
{
    BrowserServices services;
    services.settings = &settings;
    services.panes.settings = &settings;
    services.panes.shell = &shell;
    services.panes.fileOperations = &fileOperations;
    services.panes.viewer = &viewer;
    return services;
}

} // namespace Vorel::Test
