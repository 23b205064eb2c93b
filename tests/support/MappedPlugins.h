#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>

namespace Vorel::Test {

// The image-format plugins the process has loaded, as the kernel tells it, by file name.
// Loaded plugins only, which have code mapped: Qt's plugin loader also maps a plugin's
// file for a moment, read only, to read its metadata.
inline QStringList mappedImageFormatPlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList plugins;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !fields.at(1).contains('x'))
            continue;
        const qsizetype at = line.indexOf("/imageformats/");
        const QString name = QString::fromLocal8Bit(line.mid(at + 14));
        if (at >= 0 && !plugins.contains(name))
            plugins.append(name);
    }
    return plugins;
}

} // namespace Vorel::Test
