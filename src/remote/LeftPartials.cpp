/*
 * Keeps a JSON object on disk that maps a server key to an array of partial upload paths.
 * remember() and forget() hand update() a small edit, which it runs between reading the file and
 * writing it back, under both locks; an edit that returns false leaves the file untouched.
 * Failures are not reported to the caller.
 */
#include "remote/LeftPartials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <functional>
#include <mutex>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The file is small: a few paths for a few servers. More than this is no file of ours.
constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

std::mutex s_lock; // one change at a time within this Vorel; the lock file across them

// A file that is unreadable, malformed or over the limit reads as an empty object.
QJsonObject readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
        return {};
    return QJsonDocument::fromJson(file.read(maxFileBytes)).object();
}

// Reads the file, lets `change` edit it, and writes it back whole when it changed.
void update(const std::function<bool(QJsonObject &)> &change)
{
    std::lock_guard guard(s_lock);
    const QString path = LeftPartials::filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + u".lock"_s);
    if (!lock.tryLock(5000))
        return;
    // Read only once the lock is held; an earlier copy would write over what another process added
    // meanwhile.
    QJsonObject all = readAll(path);
    if (!change(all))
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
    file.commit();
}

} // namespace

QString LeftPartials::serverKey(const QString &user, const QString &host, int port)
{
    return user + u'@' + host + u':' + QString::number(port);
}

QString LeftPartials::filePath()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
           + u"/vorel/partial-uploads.json"_s;
}

void LeftPartials::remember(const QString &server, const QString &path)
{
    update([&](QJsonObject &all) {
        QJsonArray paths = all.value(server).toArray();
        // At the limit the new path is dropped and the older ones stay.
        if (paths.contains(path) || paths.size() >= maxPerServer)
            return false;
        paths.append(path);
        all.insert(server, paths);
        return true;
    });
}

void LeftPartials::forget(const QString &server, const QString &path)
{
    update([&](QJsonObject &all) {
        QJsonArray paths = all.value(server).toArray();
        bool isChanged = false;
        // Backwards, because removeAt() shifts the later items down and a forward loop would step
        // over one.
        for (qsizetype i = paths.size() - 1; i >= 0; --i) {
            if (paths.at(i).toString() == path) {
                paths.removeAt(i);
                isChanged = true;
            }
        }
        if (!isChanged)
            return false;
        if (paths.isEmpty())
            all.remove(server);
        else
            all.insert(server, paths);
        return true;
    });
}

QStringList LeftPartials::of(const QString &server)
{
    // The lock file is not taken: update() replaces the file through QSaveFile, so a read finds
    // the old content or the new, not half of each.
    std::lock_guard guard(s_lock);
    QStringList paths;
    for (const QJsonValue &value : readAll(filePath()).value(server).toArray()) {
        if (value.isString() && paths.size() < maxPerServer)
            paths.append(value.toString());
    }
    return paths;
}

} // namespace Vorel
