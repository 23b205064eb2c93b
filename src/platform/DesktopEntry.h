#pragma once

#include "platform/Error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Vorel {

// The [Desktop Entry] group of an application's desktop entry file, with its string
// escapes undone and its texts in the user's language where the file has them.
struct DesktopEntry
{
    QString id;       // desktop-file ID: "org.example.Editor.desktop", subfolders joined by '-'
    QString filePath; // the file it was read from
    QString name;
    QString icon;
    QString exec;          // the command line, field codes still in it
    QString tryExec;       // a program that must exist for the entry to count as installed
    QString workingFolder; // Path=
    QStringList mimeTypes; // as the file lists them, aliases not resolved
    bool runsInTerminal = false;
    bool isApplication = false; // Type=Application
    bool isHidden = false;      // Hidden=true: the entry counts as deleted
    bool noDisplay = false;     // not for menus, but still usable to open files

    // What the user sees it called: its name, else its ID.
    QString shownName() const { return name.isEmpty() ? id : name; }
};

// Reads the [Desktop Entry] group of `filePath`; `id` is stored as given.
// Undoes the string escapes of the key-value format: \s \n \t \r \\. Anything else
// after a backslash stays as it is (the Exec quoting resolves its own escapes later).
QString unescapeKeyFileValue(QStringView value);

Result<DesktopEntry> readDesktopEntry(const QString &filePath, const QString &id = QString());

// The Exec value split into arguments by its quoting rules: arguments are separated by
// blanks, a double-quoted part may hold blanks, and inside quotes a backslash makes the
// next '"', '`', '$' or '\' literal. Nothing is expanded and no shell ever sees it, so
// "$(…)" stays text. Field codes are left in place.
Result<QStringList> splitExecLine(const QString &exec);

// The command lines that open `urls` with `entry`: program first, then its arguments.
// %f and %F give local paths, %u and %U URLs, %i "--icon" and the icon, %c the name,
// %k the entry's file, %% a percent sign; the deprecated %d %D %n %N %v %m vanish. An
// argument that held only field codes that expand to nothing is dropped. A line that
// takes one item (%f or %u) runs once per item; any other line runs once with all.
// Every field code stands for whole arguments or part of one unquoted argument
// ("--file=%f"); a field code inside a quoted argument ("%f", sh -c "… %f"), which
// the format leaves undefined, or one the format does not define makes the entry
// unusable, with an error naming the application.
Result<QList<QStringList>> expandExecLine(const DesktopEntry &entry, const QList<QUrl> &urls);

} // namespace Vorel
