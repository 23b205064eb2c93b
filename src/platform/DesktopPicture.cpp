#include "platform/DesktopPicture.h"

#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QProcess>

namespace Vorel {

namespace {

const QString SettingsTool = QStringLiteral("/usr/bin/gsettings");
const QString BackgroundSchema = QStringLiteral("org.gnome.desktop.background");

QString tr(const char *text) { return QCoreApplication::translate("Vorel::DesktopPicture", text); }

Result<void> writeKey(const QString &key, const QString &value)
{
    QProcess process;
    process.setProgram(SettingsTool);
    process.setArguments({QStringLiteral("set"), BackgroundSchema, key, value});
    process.start();
    if (!process.waitForStarted() || !process.waitForFinished(30000)
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return Unexpected(
            makeError(Error::Code::ProcessFailed, tr("The desktop picture couldn’t be set."),
                      process.error() == QProcess::FailedToStart
                          ? process.errorString()
                          : QString::fromUtf8(process.readAllStandardError()).trimmed()));
    }
    return {};
}

} // namespace

bool DesktopPicture::isSupported()
{
    // XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME", "GNOME-Classic:GNOME").
    const QList<QByteArray> desktops = qgetenv("XDG_CURRENT_DESKTOP").split(':');
    for (const QByteArray &desktop : desktops) {
        if (desktop.compare("GNOME", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Result<void> DesktopPicture::set(const QByteArray &path)
{
    if (!isSupported())
        return Unexpected(makeError(Error::Code::Unsupported,
                                    tr("The desktop picture can’t be set on this desktop.")));
    // The URI carries the path's bytes percent-encoded, so any name reaches the desktop
    // as it is on disk.
    const QString uri = QString::fromUtf8(urlFromLocalPath(path).toEncoded());
    // The tool reads its value as a GVariant text; quoted, no name can be read as
    // anything but this one string.
    QString literal = uri;
    literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    literal.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    literal = QLatin1Char('\'') + literal + QLatin1Char('\'');
    for (const char *key : {"picture-uri", "picture-uri-dark"}) {
        const Result<void> written = writeKey(QString::fromLatin1(key), literal);
        if (!written)
            return written;
    }
    return {};
}

} // namespace Vorel
