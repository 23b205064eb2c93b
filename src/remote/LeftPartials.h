#pragma once

#include <QString>
#include <QStringList>

namespace Vorel {

// The partial uploads a lost connection left on servers, kept per server (user, host and
// port) in a file of the user's, $XDG_DATA_HOME/vorel/partial-uploads.json, so that the
// next sign-in to that server removes them, from whichever window and after a restart.
// The file is read and written whole under a lock file, by any thread and any Vorel at
// once. Blocks on the file system: never on the main thread.
class LeftPartials final
{
public:
    static QString serverKey(const QString &user, const QString &host, int port);
    static void remember(const QString &server, const QString &path);
    static void forget(const QString &server, const QString &path);
    static QStringList of(const QString &server);
    static QString filePath();
    // The most paths kept for one server: a server that never comes back keeps no more.
    static constexpr qsizetype maxPerServer = 1000;
};

} // namespace Vorel
