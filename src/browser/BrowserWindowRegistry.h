#pragma once

#include <QList>

namespace Vorel {

class BrowserWindowController;

// The browser windows open in this process, in opening order: a window joins when it is
// shown and leaves when it closes or is destroyed, whichever comes first. Main thread
// only.
class BrowserWindowRegistry final
{
public:
    static QList<BrowserWindowController *> windows();
    static void add(BrowserWindowController &window);
    // Nothing when the window has left already.
    static void remove(BrowserWindowController &window);
};

} // namespace Vorel
