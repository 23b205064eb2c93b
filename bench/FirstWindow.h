#pragma once

#include "bench/Commands.h"
#include "app/AppDelegate.h"
#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"

#include <QPointer>
#include <cstdio>

namespace Vorel::Bench {

// Starts the application as a launch does and waits for its first window, sized as a
// user's; null, said on standard error, when none opens.
inline QPointer<BrowserWindowController> openFirstWindow(AppDelegate &delegate)
{
    delegate.willFinishLaunching();
    delegate.finishLaunching();
    if (!runUntil([] { return !BrowserWindowController::openBrowserWindows().isEmpty(); }, 30000)) {
        std::fprintf(stderr, "vorel-bench: no window opened\n");
        return nullptr;
    }
    QPointer<BrowserWindowController> window =
        BrowserWindowController::openBrowserWindows().constLast();
    window->frame()->resize(1400, 900);
    return window;
}

} // namespace Vorel::Bench
