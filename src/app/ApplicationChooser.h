#pragma once

#include "platform/DesktopEntry.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

class QListWidget;

namespace Vorel {

// Picks an application: the installed ones with their names and icons, or any
// executable through "Browse…". The answer is a path the openers run: the desktop entry
// file of a listed application, or the executable.
class ApplicationChooser final : public QDialog
{
    Q_OBJECT
public:
    explicit ApplicationChooser(const QString &title, QWidget *parent = nullptr);

    // The chosen path; none while nothing is chosen.
    std::optional<QString> chosenPath() const;

    // Shows the chooser application-modally, not waited for: `chosen` gets the path once
    // one is chosen, and nothing is called when it is cancelled.
    static void choose(const QString &title,
                       QWidget *parent,
                       std::function<void(const QString &)> chosen);

private:
    void browse();

    QListWidget *m_list;
    QString m_browsedPath;
};

} // namespace Vorel
