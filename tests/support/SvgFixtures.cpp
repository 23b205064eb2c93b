/*
 * Builds a drawing whose colour tells whether a renderer followed its image reference: blue when
 * the image was loaded, red when it was not.
 */
#include "support/SvgFixtures.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace Vorel::Test {

// Each call needs a fresh `dir`: mkfifo fails on a name that exists, and the result is then empty.
QString writeSvgReferringTo(const QTemporaryDir &dir, QString reference)
{
    QImage blue(50, 50, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    if (!QDir().mkpath(dir.filePath(QStringLiteral("art")))
        || !blue.save(dir.filePath(QStringLiteral("art/blue.png")))
        || !blue.save(dir.filePath(QStringLiteral("outside.png")))
        || ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("art/pipe.png"))).constData(),
                    0600)
               != 0)
        return {};
    // "%1/outside.png" becomes an absolute path, while "blue.png" stays relative to the drawing.
    // The text enters a single-quoted attribute unescaped, so it must already be valid there.
    reference.replace(QStringLiteral("%1"), dir.path());
    const QString path = dir.filePath(QStringLiteral("art/drawing.svg"));
    if (!writeFile(path, "<svg xmlns='http://www.w3.org/2000/svg' "
                         "xmlns:xlink='http://www.w3.org/1999/xlink' width='100' "
                         "height='100'><rect width='100' height='100' fill='#ff0000'/>"
                         "<image width='100' height='100' xlink:href='"
                             + reference.toUtf8() + "'/></svg>"))
        return {};
    return path;
}

} // namespace Vorel::Test
