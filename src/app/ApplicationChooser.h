#pragma once

#include "platform/DesktopEntry.h"

#include <QDialog>
#include <QList>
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

    // Runs the chooser application-modally; none when cancelled.
    static std::optional<QString> choose(const QString &title, QWidget *parent);

Q_SIGNALS:
    // The installed applications are listed.
    void applicationsListed();

private:
    void browse();

    QListWidget *m_list;
    QString m_browsedPath;
};

} // namespace Vorel
