#pragma once

#include "operations/ItemActionAlerts.h"

#include <QStringList>

namespace Vorel::Test {

// What the item actions have to say, recorded and never shown: nobody is there to
// close a box. Deletions are always confirmed.
class CountingAlerts final : public ItemActionAlerts
{
public:
    void showError(const Error &error, QObject *) override { errors.append(error.message); }
    void showNameTaken(const QString &name) override { errors.append(name); }
    bool confirmDelete(const QString &, const QString &) override { return true; }
    void beep() override {}

    QStringList errors; // each error's message; a name refused as taken, by that name
};

} // namespace Vorel::Test
