#pragma once

#include "viewerui/DocumentFile.h"
#include "viewerui/ViewerProtocols.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <optional>

namespace Vorel::Test {

// Saves through the view's completion and waits for the answer; none when no answer
// came in time.
inline std::optional<Result<void>> saveAndWait(EditableViewer &viewer, int timeoutMs = 20000)
{
    std::optional<Result<void>> answer;
    viewer.saveChanges([&answer](Result<void> saved) { answer = std::move(saved); });
    if (!answer)
        (void)QTest::qWaitFor([&] { return answer.has_value(); }, timeoutMs);
    return answer;
}

// The save answered and succeeded.
inline bool saves(EditableViewer &viewer)
{
    const auto answer = saveAndWait(viewer);
    return answer && answer->has_value();
}

// Waits for the question before overwriting a changed file and clicks `button`
// ("Cancel" or "Save Anyway"); false when it did not come.
inline bool answerOverwriteQuestion(const DocumentFile &document, const QString &button)
{
    QMessageBox *box = nullptr;
    (void)QTest::qWaitFor([&] { return (box = document.overwriteQuestion()) != nullptr; }, 20000);
    if (box == nullptr)
        return false;
    for (QAbstractButton *candidate : box->buttons()) {
        if (candidate->text() == button) {
            candidate->click();
            return true;
        }
    }
    return false;
}

} // namespace Vorel::Test
