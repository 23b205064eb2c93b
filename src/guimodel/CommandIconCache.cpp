/*
 * Keeps icon images by icon and size, and has those it lacks read on a worker. `image` either
 * answers from the hash or queues the request; the first one queued posts `readRequested`, which
 * sends the whole batch off. The worker gets copies of the list and the lookup pointer and touches
 * no member; its results are stored by the second callback. The lookup pointer also marks which
 * theme settings the stored images belong to.
 */
#include "guimodel/CommandIconCache.h"

#include "guimodel/IconTheme.h"
#include "platform/IoExecutor.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QPointer>

namespace Vorel {

namespace {

quint64 imageKey(Icon icon, int pixels)
{
    // The icon takes the high 32 bits and the size the low ones: icon value 3 at 24 pixels gives
    // 0x0000000300000018.
    return (quint64(quint32(icon)) << 32) | quint32(pixels);
}

} // namespace

CommandIconCache::CommandIconCache(QObject *parent)
    : QObject(parent)
{
}

CommandIconCache &CommandIconCache::shared()
{
    // Becomes null when the application object deletes the cache, so a later call makes a new one
    // instead of using a dangling pointer.
    static QPointer<CommandIconCache> cache;
    if (cache.isNull())
        cache = new CommandIconCache(QCoreApplication::instance());
    return *cache;
}

const CommandIconCache::Image *CommandIconCache::image(Icon icon, int pixels)
{
    std::shared_ptr<SharedIconThemeLookup> lookup = applicationIconThemeLookup();
    if (lookup != m_lookup) {
        m_lookup = std::move(lookup);
        m_images.clear();
        // Forgotten as well, or keys still awaited under the old settings could not be asked for
        // again.
        m_pending.clear();
        m_requested.clear();
    }
    const quint64 key = imageKey(icon, pixels);
    const auto found = m_images.constFind(key);
    // Points into the hash, so it must be used before the hash next changes.
    if (found != m_images.cend())
        return &*found;
    if (pixels > 0 && pixels <= maximumIconImageSide && !m_pending.contains(key)) {
        m_pending.insert(key);
        // An empty list means no call is posted for this batch yet; later requests join it.
        if (m_requested.isEmpty())
            QMetaObject::invokeMethod(this, &CommandIconCache::readRequested,
                                      Qt::QueuedConnection);
        m_requested.append({icon, pixels});
    }
    return nullptr;
}

void CommandIconCache::request(const QList<Icon> &icons, int pixels)
{
    for (Icon icon : icons)
        (void)image(icon, pixels);
}

CommandIconCache::Image CommandIconCache::read(SharedIconThemeLookup &lookup, Icon icon, int pixels)
{
    const QString name = iconThemeName(icon);
    QString symbolPath;
    QString colourPath;
    {
        // Held only while paths are looked up; the image files are decoded after it is released.
        const QMutexLocker locker(&lookup.mutex);
        // Current themes often draw commands only as one-colour "-symbolic" shapes, which
        // also match the bundled images better than a theme's full-colour ones.
        symbolPath = lookup.lookup.findIcon({name + QStringLiteral("-symbolic")}, pixels);
        if (symbolPath.isEmpty())
            colourPath = lookup.lookup.findIcon({name}, pixels);
    }
    if (!symbolPath.isEmpty()) {
        QImage shape = readIconImage(symbolPath, pixels);
        if (!shape.isNull())
            return {std::move(shape), true};
    }
    if (!colourPath.isEmpty()) {
        QImage colour = readIconImage(colourPath, pixels);
        if (!colour.isNull())
            return {std::move(colour), false};
    }
    // Only the shape's coverage counts: it is drawn in the text colour.
    QImage bundled = tintedSymbolImage(icon, pixels, 1.0, Qt::black);
    bundled.setDevicePixelRatio(1.0);
    return {std::move(bundled), true};
}

void CommandIconCache::readRequested()
{
    const QList<std::pair<Icon, int>> requested = std::exchange(m_requested, {});
    // Happens when a theme change emptied the list after a call was posted, and an earlier call
    // already took what was queued since.
    if (requested.isEmpty())
        return;
    using Read = QList<std::pair<quint64, Image>>;
    IoExecutor::shared().run(
        IoExecutor::Lane::Decoding, this,
        [lookup = m_lookup, requested](const IoExecutor::Token &token) {
            Read read;
            for (const auto &[icon, pixels] : requested) {
                if (token.isCancelled())
                    break;
                read.append({imageKey(icon, pixels), CommandIconCache::read(*lookup, icon, pixels)});
            }
            return read;
        },
        [this, lookup = m_lookup, requested](Read read) {
            // Read with settings that have changed since: asked for again when drawn.
            if (lookup != m_lookup)
                return;
            // Null images are stored too, so one that could not be drawn is not read again at each
            // paint.
            for (auto &[key, image] : read)
                m_images.insert(key, std::move(image));
            // Goes by what was requested, not by what was read, so an image missing from a batch
            // cut short can be asked for again.
            for (const auto &[icon, pixels] : requested)
                m_pending.remove(imageKey(icon, pixels));
            Q_EMIT imagesRead();
        });
}

} // namespace Vorel
