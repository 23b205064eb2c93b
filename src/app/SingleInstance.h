#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace Vorel {

// One Vorel per user: the first launch listens on a local socket; a later launch hands
// its arguments over and exits. The socket lives in the user's runtime folder (mode
// 0700) and is made user-only as well, so another user can neither open windows here
// nor take the name.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    // `name` is the socket's file name; empty means "app.vorel.Vorel-<uid>".
    explicit SingleInstance(const QString &name = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Tries to hand `arguments` to a running instance; true when one took them and
    // this process should exit.
    bool forwardToRunningInstance(const QStringList &arguments, int timeoutMs = 3000);
    // Becomes the running instance. A socket left behind by a crashed instance is
    // removed first. False when the socket cannot be made (the process then runs alone).
    bool listen();

    QString socketPath() const { return m_path; }

Q_SIGNALS:
    // A later launch's arguments, already absolute paths; empty means "reopen".
    void argumentsReceived(const QStringList &arguments);

private:
    void readClient();

    QString m_path;
    QLocalServer *m_server = nullptr;
};

// Command-line arguments as the desktop entry's %U or a shell gives them: file URLs and
// paths (relative ones against `workingFolder`) become absolute paths; other URLs
// (sftp://…) are dropped, since nothing here can open them yet.
QStringList absolutePathArguments(const QStringList &arguments, const QString &workingFolder);

} // namespace Vorel
