#pragma once

#include "operations/ItemActionAlerts.h"

#include <QStringList>

namespace Vorel::Test {

// What the item actions have to say, recorded and never shown: nobody is there to
// close a box. Deletions are confirmed unless `confirmsDeletes` is cleared.
class CountingAlerts final : public ItemActionAlerts
{
public:
    void showError(const Error &error, QObject *) override { errors.append(error.message); }
    void showNameTaken(const QString &name) override { errors.append(name); }
    void confirmDelete(const QString &, const QString &, std::function<void()> confirmed) override
    {
        ++deleteQuestions;
        if (confirmsDeletes)
            confirmed();
    }
    void beep() override { ++beeps; }

    QStringList errors; // each error's message; a name refused as taken, by that name
    bool confirmsDeletes = true;
    int deleteQuestions = 0;
    int beeps = 0;
};

} // namespace Vorel::Test
