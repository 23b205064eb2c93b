#include "views/PreviewBuilder.h"

#include "imagefiles/HeifImages.h"
#include "model/ByteCountFormatter.h"
#include "platform/FileReading.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/SvgConfinement.h"
#include "views/FileIcons.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace Vorel {

namespace {

bool isStillImageType(const FileItem &item)
{
    return !item.isFolder && item.contentType() && item.contentType()->startsWith(u"image/");
}

// Reads the image at `path` fitted into `box` device pixels (never enlarged),
// upright by its orientation tag; an animation gives its first frame.
QImage decodeFitted(const QByteArray &path, const QSize &box, const IoExecutor::Token &token)
{
    // Opened by its bytes: a name that is not valid in the locale's encoding
    // would not survive a round trip through text. Regular files only, without
    // waiting: a FIFO in the item's place would block the worker for ever.
    const UniqueFd fd = openForReading(path);
    QFile device;
    if (!fd || !device.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    QImageReader reader;
    // An SVG would be drawn with the files it names: it is read confined to its folder.
    QBuffer confined;
    const QByteArray format = QImageReader::imageFormat(&device);
    if (format.isEmpty()) {
        // No image reader of Qt's knows HEIF: libheif decodes it whole, as shown and
        // under its size limit, and it is scaled down here.
        std::optional<QImage> heif = decodeHeifImage(fd.get());
        if (!heif || token.isCancelled())
            return {};
        const QSize fitted = heif->size().scaled(box, Qt::KeepAspectRatio);
        if (heif->width() <= box.width() && heif->height() <= box.height())
            return std::move(*heif);
        return heif->scaled(fitted.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation);
    }
    if (isSvgImageFormat(format)) {
        device.seek(0);
        const QByteArray bytes = device.read(maximumSvgBytes + 1);
        const std::optional<QByteArray> svg = bytes.size() > maximumSvgBytes
                                                  ? std::nullopt
                                                  : confinedSvg(bytes, parentLocalPath(path));
        if (!svg)
            return {};
        confined.setData(*svg);
        confined.open(QIODevice::ReadOnly);
        reader.setDevice(&confined);
        reader.setFormat("svg");
    } else {
        device.seek(0);
        reader.setDevice(&device);
    }
    reader.setAutoTransform(true);
    if (token.isCancelled())
        return {};
    QSize size = reader.size();
    if (size.isValid()) {
        // The stored size is before rotation; a quarter turn swaps the sides.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            size.transpose();
        if (size.width() > box.width() || size.height() > box.height()) {
            size.scale(box, Qt::KeepAspectRatio);
            if (reader.transformation() & QImageIOHandler::TransformationRotate90)
                size.transpose();
            reader.setScaledSize(size.expandedTo(QSize(1, 1)));
        }
    }
    QImage image = reader.read();
    if (token.isCancelled())
        return {};
    return image;
}

PreviewViewBuilder &installedBuilder()
{
    static PreviewViewBuilder builder;
    return builder;
}

} // namespace

void setPreviewViewBuilder(PreviewViewBuilder builder) { installedBuilder() = std::move(builder); }

QWidget *makePreviewView(const FileItem &item, bool showsFrameStrip)
{
    if (const PreviewViewBuilder &builder = installedBuilder())
        return builder(item, showsFrameStrip);
    // The frame strip belongs to the animation player, which the least form lacks.
    return makeBasicPreviewView(item);
}

QWidget *makeBasicPreviewView(const FileItem &item)
{
    if (isStillImageType(item))
        return new ImagePreviewView(item);
    return new IconPreviewView(item);
}

ImagePreviewView::ImagePreviewView(const FileItem &item, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
{
}

ImagePreviewView::~ImagePreviewView() { stopViewer(); }

void ImagePreviewView::stopViewer()
{
    m_isStopped = true;
    m_request.cancel();
    m_request = {};
}

void ImagePreviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    decodeForSize();
}

void ImagePreviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        decodeForSize();
}

void ImagePreviewView::decodeForSize()
{
    if (m_isStopped || m_hasFailed || width() <= 0 || height() <= 0)
        return;
    const QSize box = (QSizeF(size()) * devicePixelRatioF()).toSize();
    // A smaller view shows the image decoded for a larger one scaled down.
    if (m_decodedFor.isValid() && box.width() <= m_decodedFor.width()
        && box.height() <= m_decodedFor.height())
        return;
    m_request.cancel();
    m_decodedFor = box;
    const QByteArray path = localPathBytes(m_item.url());
    m_request = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path, box](const IoExecutor::Token &token) { return decodeFitted(path, box, token); },
        [this](QImage image) {
            m_request = {};
            if (m_isStopped)
                return;
            if (image.isNull())
                m_hasFailed = m_image.isNull();
            else
                m_image = std::move(image);
            update();
            Q_EMIT imageDecoded();
        });
}

void ImagePreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_image.isNull()) {
        if (m_hasFailed) {
            const int edge = std::min({width(), height(), 256});
            iconForItem(m_item).paint(
                &painter, QRect((width() - edge) / 2, (height() - edge) / 2, edge, edge));
        }
        return;
    }
    QSizeF shown = QSizeF(m_image.size()) / devicePixelRatioF();
    if (shown.width() > width() || shown.height() > height())
        shown.scale(size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), shown);
    target.moveCenter(QRectF(rect()).center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

IconPreviewView::IconPreviewView(const FileItem &item, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
{
}

void IconPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int textHeight = metrics.height() * 3 + 12;
    const int edge = std::max(16, std::min({width() - 16, height() - textHeight - 16, 256}));
    const int top = std::max(0, (height() - edge - textHeight) / 2);
    iconForItem(m_item).paint(&painter, QRect((width() - edge) / 2, top, edge, edge));

    QStringList lines{m_item.displayName(), m_item.kind()};
    if (m_item.size)
        lines.append(byteCountFormatter().format(*m_item.size));
    int y = top + edge + 12;
    for (int i = 0; i < int(lines.size()); ++i) {
        QFont font = this->font();
        font.setBold(i == 0);
        painter.setFont(font);
        painter.setPen(palette().color(i == 0 ? QPalette::WindowText : QPalette::PlaceholderText));
        const QString text =
            QFontMetrics(font).elidedText(lines[i], Qt::ElideMiddle, std::max(0, width() - 16));
        painter.drawText(QRect(8, y, width() - 16, metrics.height()), Qt::AlignHCenter, text);
        y += metrics.height() + 2;
    }
}

} // namespace Vorel
