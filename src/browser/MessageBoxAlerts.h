#pragma once

#include "operations/ItemActionAlerts.h"
#include "operations/TransferPlan.h"

#include <functional>

namespace Vorel {

// The item actions' alerts as the desktop's message boxes: failures as sheets on the
// window that asked (window-modal, not waited for), the rest application-modal.
class MessageBoxItemActionAlerts final : public ItemActionAlerts
{
public:
    void showError(const Error &error, QObject *window) override;
    void showNameTaken(const QString &name) override;
    void confirmDelete(const QString &message,
                       const QString &informative,
                       std::function<void()> confirmed) override;
    void beep() override;
};

// The question with Merge (two folders), Keep Both, Replace, Skip and Stop, and an
// "Apply to all" check box, not waited for: a sheet on `window` (a widget;
// application-modal without one), whose answer goes to `answered`, Stop when it
// closes unanswered.
void askConflictInSheet(const TransferPlan::Conflict &conflict,
                        QObject *window,
                        std::function<void(ConflictAnswer)> answered);

// Shows a failure of work that ran for `window` (a widget, or null when it closed).
void showErrorAlertFor(const Error &error, QObject *window);

} // namespace Vorel
