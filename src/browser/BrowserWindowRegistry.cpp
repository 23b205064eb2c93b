/*
 * Keeps one list of window pointers without owning them; callers get a copy that later changes
 * leave alone.
 */
#include "browser/BrowserWindowRegistry.h"

namespace Vorel {

namespace {

QList<BrowserWindowController *> s_windows;

} // namespace

QList<BrowserWindowController *> BrowserWindowRegistry::windows() { return s_windows; }

void BrowserWindowRegistry::add(BrowserWindowController &window)
{
    // A repeated add keeps the window's first place.
    if (!s_windows.contains(&window))
        s_windows.append(&window);
}

void BrowserWindowRegistry::remove(BrowserWindowController &window)
{
    s_windows.removeAll(&window);
}

} // namespace Vorel
