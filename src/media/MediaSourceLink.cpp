#include "media/MediaSourceLink.h"

#include "platform/LocalPath.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <unistd.h>

namespace Vorel {

namespace {

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's answer is lazy: it decodes only once turned into a string.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

MediaSourceLink::MediaSourceLink(const QUrl &fileUrl)
    : m_url(fileUrl)
{
    if (!fileUrl.isLocalFile())
        return;
    const QByteArray path = localPathBytes(fileUrl);
    if (isUtf8(path))
        return;
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        return; // the player then fails on the file as it would have
    // The extension stays, since the player may guess the container from it.
    const QString suffix = QFileInfo(QString::fromUtf8(fileNameBytes(fileUrl))).suffix();
    const QString link = folder->filePath(suffix.isEmpty() ? QStringLiteral("media")
                                                           : QStringLiteral("media.") + suffix);
    if (::symlink(path.constData(), QFile::encodeName(link).constData()) != 0)
        return;
    m_folder = std::move(folder);
    m_url = QUrl::fromLocalFile(link);
}

MediaSourceLink::~MediaSourceLink() = default;

} // namespace Vorel
