#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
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
    // File URLs carry a path's bytes exactly, whatever the locale makes of them.
    QList<QUrl> paths;    // items to open
    QList<QUrl> selected; // items to show selected in their folders
    bool newWindow = false;
    // Started by the session bus for another program's request: nothing
    // opens but what the request asks for.
    bool byRequest = false;
    // The launcher's activation token (see WindowActivation), which the running instance
    // uses to bring its window to the front; not read from the command line.
    QString activationToken;

    // The arguments handed to a running instance: the items as fully encoded file URLs,
    // which keep every byte of a name, and markers no such URL can be ("--new-window",
    // "--by-request", "--select=file:///path", "--activation-token=ID").
    QStringList forwarded() const;
    static CommandLineRequest fromForwarded(const QStringList &arguments);
};

// `arguments` as main() has them, bytes as given, the program's name first; relative
// paths are taken against `workingFolder` (bytes too). Only Vorel's own options are
// read, and after "--" every argument is a path.
CommandLineRequest parseCommandLine(const QList<QByteArray> &arguments,
                                    const QByteArray &workingFolder);

} // namespace Vorel
