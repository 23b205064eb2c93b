#pragma once

#include <QString>
#include <QList>
#include <QStringList>
#include <QUrl>

namespace Vorel {

// What the command line asks of a launch, read before the application (and any display)
// exists, so that "--help", "--version" and a mistyped option answer without a window.
struct CommandLineRequest
{
    enum class Action
    {
        open,    // open `paths`, reveal `selected`
        help,    // print `text` and exit 0
        version, // print `text` and exit 0
        error,   // print `text` (one line) on standard error and exit 2
    };
    Action action = Action::open;
    QString text;
    QStringList paths;    // absolute paths to open
    QStringList selected; // absolute paths to show selected in their folders
    bool newWindow = false;
    // Started by the session bus for another program's request to show files: nothing
    // opens but what the request asks for.
    bool byRequest = false;

    // `paths` and `selected` as the file URLs the windows are opened with.
    QList<QUrl> pathUrls() const;
    QList<QUrl> selectedUrls() const;

    // The arguments handed to a running instance: absolute paths, and markers that no
    // absolute path can be ("--new-window", "--by-request", "--select=/path").
    QStringList forwarded() const;
    static CommandLineRequest fromForwarded(const QStringList &arguments);
};

// `arguments` as main() has them, the program's name first. The toolkit's own options
// ("-platform offscreen", "-style …") are let through for the application to take.
CommandLineRequest parseCommandLine(const QStringList &arguments, const QString &workingFolder);

} // namespace Vorel
