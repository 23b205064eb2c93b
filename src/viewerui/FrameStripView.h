#pragma once

#include "platform/SerialQueue.h"

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>

class QListView;

namespace Vorel {

class AnimatedImage;
class FrameDecoder;

// One row per frame: the frame number as display text, and as decoration the frame's
// thumbnail once it has been rendered. A thumbnail is rendered only when a view asks
// for its row, at most once per row in the model's life, one at a time on a queue of
// its own; a thumbnail that fails, or that the cache later drops, is not tried again.
class FrameStripModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int thumbnailEdge = 112;

    explicit FrameStripModel(std::shared_ptr<const AnimatedImage> animation,
                             QObject *parent = nullptr);
    ~FrameStripModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // How many thumbnails have been asked for so far.
    int requestCount() const { return int(m_requested.size()); }

Q_SIGNALS:
    void thumbnailRequested(int row);

private:
    void requestThumbnail(int row) const;
    void takeThumbnail(int row, const QImage &thumbnail);

    std::shared_ptr<const AnimatedImage> m_animation;
    std::shared_ptr<FrameDecoder> m_decoder; // used only on m_queue
    mutable QCache<int, QImage> m_thumbnails;
    mutable QSet<int> m_requested;
    mutable SerialQueue m_queue{IoExecutor::Lane::Decoding};
};

// The strip of numbered frame thumbnails under the animation player, left to right in
// one row. It marks the frame the player shows and tells the player which frame the
// user picked.
class FrameStripView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int itemEdge = 56;

    explicit FrameStripView(std::shared_ptr<const AnimatedImage> animation,
                            QWidget *parent = nullptr);
    ~FrameStripView() override;

    // Called with the frame the user picked; never for selectFrame's own selection.
    std::function<void(qint64)> onSelect;

    // Marks `index` and scrolls it into view; nothing while the strip is hidden or for
    // an index beyond the last frame.
    void selectFrame(qint64 index);

    QListView *listView() const { return m_list; }
    FrameStripModel *model() const { return m_model; }

private:
    std::shared_ptr<const AnimatedImage> m_animation;
    FrameStripModel *m_model = nullptr;
    QListView *m_list = nullptr;
    bool m_isSelectingInCode = false;
};

} // namespace Vorel
