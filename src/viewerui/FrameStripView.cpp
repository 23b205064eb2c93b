/*
 * Shows an animation's frames as a row of numbered thumbnails that are rendered on demand. When
 * the delegate paints a cell it asks the model for the picture; a missing one starts a job on the
 * model's serial queue, which decodes and scales the frame and passes it to the main thread, where
 * it enters the cache and dataChanged has the cell painted again. The view reports picks through
 * onSelect and takes the current frame through selectFrame, with a flag that keeps the second from
 * triggering the first.
 */
#include "viewerui/FrameStripView.h"

#include "media/AnimatedImage.h"
#include "platform/IoExecutor.h"
#include "views/SelectionBorder.h"

#include <QCoreApplication>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Vorel {

namespace {

// Rendered thumbnails kept per strip; about 2,000 of 112 pixels.
constexpr qsizetype thumbnailCacheBytes = 96 * 1024 * 1024;
constexpr int itemGap = 4;

// One frame: its thumbnail 3 pixels in from the cell, the number under it, and the
// selection border around both.
class FrameItemDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {FrameStripView::itemEdge, FrameStripView::itemEdge};
    }

    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const int edge = FrameStripView::itemEdge;
        const QRectF cell(option.rect.center().x() - edge / 2.0 + 0.5,
                          option.rect.center().y() - edge / 2.0 + 0.5, edge, edge);
        QFont font = option.font;
        font.setPixelSize(9);
        font.setWeight(QFont::Medium);
        const QFontMetricsF metrics(font);
        // Laid out from the bottom up: the number takes one text line, 1 pixel above the cell's
        // lower edge, and the picture gets the rest. With a text height of 11 the picture area is
        // 50 wide and 56 - 1 - 11 - 3 = 41 high.
        const QRectF label(cell.left(), cell.bottom() - 1 - metrics.height(), cell.width(),
                           metrics.height());
        const QRectF picture(cell.left() + 3, cell.top() + 3, cell.width() - 6,
                             label.top() - cell.top() - 3);

        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage thumbnail = index.data(Qt::DecorationRole).value<QImage>();
        if (!thumbnail.isNull() && picture.isValid()) {
            // The whole frame stays visible: a thumbnail of 112 by 63 in an area of 50 by 41 is
            // drawn 50 wide and about 28 high, centred.
            QSizeF fitted = QSizeF(thumbnail.size()).scaled(picture.size(), Qt::KeepAspectRatio);
            const QRectF target(picture.center().x() - fitted.width() / 2,
                                picture.center().y() - fitted.height() / 2, fitted.width(),
                                fitted.height());
            painter->drawImage(target, thumbnail);
        }
        QColor text = option.palette.color(QPalette::WindowText);
        text.setAlphaF(0.6f);
        painter->setPen(text);
        painter->setFont(font);
        painter->drawText(label, Qt::AlignHCenter | Qt::AlignBottom,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();

        const QPalette::ColorGroup group =
            (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        updateSelectionBorder(*painter, cell, option.state & QStyle::State_Selected,
                              option.palette.color(group, QPalette::Highlight));
    }
};

} // namespace

// The decoder is made from m_animation, as the parameter has been moved from by then; this works
// because m_animation is declared before m_decoder.
FrameStripModel::FrameStripModel(std::shared_ptr<const AnimatedImage> animation, QObject *parent)
    : QAbstractListModel(parent)
    , m_animation(std::move(animation))
    , m_decoder(std::make_shared<FrameDecoder>(m_animation))
    , m_thumbnails(thumbnailCacheBytes)
{
}

FrameStripModel::~FrameStripModel() = default;

int FrameStripModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Frame counts are 64-bit but rows are int, so a larger count is capped instead of wrapping.
    return int(std::min<qint64>(m_animation->frameCount(), std::numeric_limits<int>::max()));
}

QVariant FrameStripModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::number(index.row() + 1);
    case Qt::DecorationRole:
        if (const QImage *thumbnail = m_thumbnails.object(index.row()))
            return *thumbnail;
        // The answer is empty for now; the view asks again once takeThumbnail reports the row as
        // changed.
        requestThumbnail(index.row());
        return {};
    case Qt::ToolTipRole:
        return tr("Frame %1").arg(index.row() + 1);
    default:
        return {};
    }
}

void FrameStripModel::requestThumbnail(int row) const
{
    if (m_requested.contains(row))
        return;
    // Marked before the signal and the job, so that a repaint or a slot asking for the same row in
    // the meantime doesn't queue it twice.
    m_requested.insert(row);
    Q_EMIT const_cast<FrameStripModel *>(this)->thumbnailRequested(row);
    // The job may outlive the model: it shares ownership of the decoder and holds the model only
    // through a QPointer, which turns null when the model is destroyed.
    QPointer<FrameStripModel> model(const_cast<FrameStripModel *>(this));
    m_queue.submit([decoder = m_decoder, row, model] {
        QImage frame = decoder->frameImage(row);
        if (frame.isNull())
            return;
        // Frames are fitted to the edge in either direction: 1920 by 1080 becomes 112 by 63, and a
        // smaller frame is enlarged. No thumbnail takes more than 112 * 112 * 4 = 50,176 bytes.
        QImage thumbnail =
            frame
                .scaled(thumbnailEdge, thumbnailEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        IoExecutor::toMainThread(model, [row, thumbnail](auto &strip) {
            strip.takeThumbnail(row, thumbnail);
        });
    });
}

void FrameStripModel::takeThumbnail(int row, const QImage &thumbnail)
{
    // The cache owns the new image and counts its bytes as the cost, dropping the least recently
    // used ones when the total passes the limit.
    m_thumbnails.insert(row, new QImage(thumbnail), qMax<qsizetype>(thumbnail.sizeInBytes(), 1));
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {Qt::DecorationRole});
}

FrameStripView::FrameStripView(std::shared_ptr<const AnimatedImage> animation, QWidget *parent)
    : QWidget(parent)
    , m_animation(std::move(animation))
{
    m_model = new FrameStripModel(m_animation, this);
    m_list = new QListView(this);
    m_list->setViewMode(QListView::IconMode);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(false);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Fixed);
    m_list->setUniformItemSizes(true);
    // The grid step includes the gap, so cells start every 60 pixels while each stays 56 wide.
    m_list->setGridSize(QSize(itemEdge + itemGap, itemEdge));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setItemDelegate(new FrameItemDelegate(m_list));
    m_list->setModel(m_model);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    const int scrollBar = m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    setFixedHeight(itemEdge + 2 * itemGap + scrollBar);

    // setModel gives the list a new selection model, so this connection has to come after it.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                if (m_isSelectingInCode || selected.indexes().isEmpty() || !onSelect)
                    return;
                onSelect(selected.indexes().first().row());
            });
}

FrameStripView::~FrameStripView() = default;

void FrameStripView::selectFrame(qint64 index)
{
    // rowCount() is never above the largest int, so an index that passes here fits the cast below.
    if (isHidden() || index < 0 || index >= m_model->rowCount())
        return;
    const QModelIndex item = m_model->index(int(index));
    // selectionChanged is emitted from within setCurrentIndex, so the flag has to be set only
    // around that call.
    m_isSelectingInCode = true;
    m_list->selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
    m_isSelectingInCode = false;
    m_list->scrollTo(item, QAbstractItemView::EnsureVisible);
}

} // namespace Vorel
