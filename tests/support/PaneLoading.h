#pragma once

#include "browser/PaneViewController.h"

#include <QTest>

namespace Vorel::Test {

// Waits until `pane` has listed its folder; false when it is still loading after
// `timeoutMs`.
inline bool waitForLoad(PaneViewController *pane, int timeoutMs = 10000)
{
    return QTest::qWaitFor([pane] { return !pane->isLoading(); }, timeoutMs);
}

} // namespace Vorel::Test
