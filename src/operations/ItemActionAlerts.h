#pragma once

#include "platform/Error.h"

#include <QString>
#include <functional>

class QObject;

namespace Vorel {

// What the item actions ask of the user interface: the one receiver of their alerts,
// so that tests and other front ends can stand in for the message boxes.
class ItemActionAlerts
{
public:
    // A failure of work `window` asked for (null when it closed meanwhile): a sheet on
    // it when it is still open, else application-modal.
    virtual void showError(const Error &error, QObject *window) = 0;
    // "The name “x” is already taken." with "Please choose a different name.":
    // always application-modal, whatever the caller's showErrors says.
    virtual void showNameTaken(const QString &name) = 0;
    // The critical Delete / Cancel question, application-modal, not waited for:
    // `confirmed` is called once Delete is pressed, and nothing on Cancel.
    virtual void confirmDelete(const QString &message,
                               const QString &informative,
                               std::function<void()> confirmed) = 0;
    // A system tool ended with a non-zero status; its output is never read.
    virtual void beep() = 0;

protected:
    ~ItemActionAlerts() = default; // never deleted through this
};

} // namespace Vorel
