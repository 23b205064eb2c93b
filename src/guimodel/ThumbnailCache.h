#pragma once

#include "guimodel/ThumbnailStore.h"
#include "guimodel/Thumbnailer.h"
#include "model/FileItem.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>

namespace Vorel {

struct InstalledThumbnailers;

// The one shared source of file thumbnails for the list, icon and gallery views
// and Get Info. Images are kept in memory by path, size bucket and modification
// time; behind that sits the desktop's shared thumbnail cache on disk, and behind
// that generation on a small pool of workers (images, SVG, PDF, HEIF in process;
// other types by the system's installed thumbnailers).
//
// Used on the main thread only, and every answer arrives there. The application
// object owns the instance.
class ThumbnailCache final : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int maxImages = 2000;
        qint64 maxBytes = 256LL * 1024 * 1024; // pixels of the kept images
        std::chrono::milliseconds thumbnailerDeadline{30000};
    };

    using Completion = std::function<void(const QImage &)>;

    explicit ThumbnailCache(QObject *parent = nullptr);
    // `store` names the disk cache; by default the user's ($XDG_CACHE_HOME).
    explicit ThumbnailCache(const Limits &limits,
                            const ThumbnailStore &store = ThumbnailStore(),
                            QObject *parent = nullptr);
    ~ThumbnailCache() override;

    // The requested size in points rounded up to 32, 64, 128, 256 or 512.
    static int thumbnailBucket(double points);

    // Asks for the thumbnail of `item` at `size` points for a screen of `scale`
    // device pixels per point. `completion` runs on the main thread with the
    // image: before this returns when it is in memory, otherwise once generated.
    // It never runs when there is no thumbnail (folders, files nothing can render,
    // failed generations), nor after `receiver` (when given) has been destroyed.
    // Requests for one key while its generation runs wait for that generation.
    void requestThumbnail(const FileItem &item,
                          double size,
                          double scale,
                          const QObject *receiver,
                          Completion completion);

    int cachedImageCount() const { return static_cast<int>(m_images.size()); }
    qint64 cachedImageBytes() const { return m_bytes; }
    int generationsInFlight() const { return static_cast<int>(m_inFlight.size()); }

Q_SIGNALS:
    // A worker was started for a key that is neither in memory nor in flight; it
    // reads the disk cache before generating anything.
    void generationStarted(const QUrl &url, int bucket);
    // A thumbnail arrived for a key; emitted after that key's completions ran.
    void thumbnailReady(const QUrl &url, int bucket, const QImage &image);

private:
    struct Waiter
    {
        QPointer<const QObject> receiver;
        bool hasReceiver = false;
        Completion completion;
    };
    struct Entry
    {
        QImage image;
        std::list<QString>::iterator position; // in m_recent
    };
    void deliverThumbnail(const QString &key,
                          const QString &failureKey,
                          const QUrl &url,
                          int bucket,
                          const QImage &image,
                          bool failed);
    void insertImage(const QString &key, const QImage &image);
    void rememberFailure(const QString &failureKey);

    Limits m_limits;
    ThumbnailStore m_store;
    std::shared_ptr<InstalledThumbnailers> m_thumbnailers; // read by the first generation
    std::shared_ptr<std::atomic_bool> m_cancelled;

    QHash<QString, Entry> m_images;
    std::list<QString> m_recent; // least recently used first
    qint64 m_bytes = 0;
    QHash<QString, QList<Waiter>> m_inFlight;
    // "path|mtime" of files nothing could render, so scrolling past them does not
    // start the same failing generator again.
    QSet<QString> m_failed;
};

} // namespace Vorel
