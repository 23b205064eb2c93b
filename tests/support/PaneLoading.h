#pragma once

#include "browser/PaneViewController.h"
#include "model/FolderModel.h"

#include <QTest>

namespace Vorel::Test {

// Waits until `pane` has listed its folder and its records' tags and types by
// content, which follow the rows, are in; false when it is still loading after
// `timeoutMs`.
inline bool waitForLoad(PaneViewController *pane, int timeoutMs = 10000)
{
    return QTest::qWaitFor(
        [pane] {
            const FolderModel *model = pane->folderModel();
            return !pane->isLoading() && (model == nullptr || !model->isReadingDetails());
        },
        timeoutMs);
}

} // namespace Vorel::Test
