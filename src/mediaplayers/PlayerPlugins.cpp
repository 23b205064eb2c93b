#include "mediaplayers/PlayerPlugins.h"

#include "platform/LibraryFunctions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace Vorel {

namespace {

struct Plugin
{
    const char *file; // in the plug-in folder
    const char *package;
};

// The containers that go through plug-ins Debian ships apart from the media stack:
// MP4 and QuickTime demuxing and Matroska in the "good" set, their usual video and
// sound codecs in the FFmpeg one.
constexpr Plugin isoMp4{"libgstisomp4.so", "gstreamer1.0-plugins-good"};
constexpr Plugin matroska{"libgstmatroska.so", "gstreamer1.0-plugins-good"};
constexpr Plugin ffmpegCodecs{"libgstlibav.so", "gstreamer1.0-libav"};

QList<Plugin> pluginsFor(const QString &type)
{
    static const QStringList isoTypes{
        QStringLiteral("video/mp4"),  QStringLiteral("video/quicktime"),
        QStringLiteral("video/3gpp"), QStringLiteral("video/x-m4v"),
        QStringLiteral("audio/mp4"),  QStringLiteral("audio/x-m4a"),
    };
    if (isoTypes.contains(type))
        return {isoMp4, ffmpegCodecs};
    if (type == u"video/x-matroska" || type == u"video/webm" || type == u"audio/webm")
        return {matroska};
    return {};
}

} // namespace

QString missingPlayerPluginsMessage(const QString &type)
{
    QStringList packages;
    for (const Plugin &plugin : pluginsFor(type)) {
        const QFileInfo file(QStringLiteral(VOREL_GSTREAMER_PLUGINS "/")
                             + QLatin1StringView(plugin.file));
        // An empty file is no plug-in either.
        if ((!file.isFile() || file.size() == 0)
            && !packages.contains(QLatin1StringView(plugin.package)))
            packages.append(QLatin1StringView(plugin.package));
    }
    QStringList messages;
    for (const QString &package : std::as_const(packages))
        messages.append(missingPackageMessage(package));
    return messages.join(u' ');
}

} // namespace Vorel
