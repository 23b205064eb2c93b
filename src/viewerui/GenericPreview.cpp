/*
 * Builds a centred column of picture, name, kind and size for a file. The constructor puts the
 * type's icon in first, so there is something to see at once, then asks the thumbnail cache for a
 * picture. When one comes, the callback puts it into the same label and records that it did.
 * Without a cache, or when no picture comes, the icon stays.
 */
#include "viewerui/GenericPreview.h"

#include "guimodel/ThumbnailCache.h"
#include "model/ByteCountFormatter.h"
#include "views/FileIcons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Vorel {

GenericPreview::GenericPreview(const FileItem &item, ThumbnailCache *thumbnails, QWidget *parent)
    : QWidget(parent)
    , m_image(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    // Together with the stretch added last, this shares out the spare height, so the column stays
    // in the middle.
    layout->addStretch();
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setPixmap(iconForItem(item).pixmap(QSize(imageSize, imageSize), devicePixelRatioF()));
    layout->addWidget(m_image);
    auto *name = new QLabel(item.displayName(), this);
    name->setObjectName(QStringLiteral("previewName"));
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    name->setFont(bold);
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    layout->addWidget(name);
    auto *kind = new QLabel(item.kind(), this);
    kind->setObjectName(QStringLiteral("previewKind"));
    kind->setTextFormat(Qt::PlainText);
    kind->setAlignment(Qt::AlignCenter);
    layout->addWidget(kind);
    // An item without a size gets an empty label, which is not the same as a file of zero bytes.
    auto *size = new QLabel(item.size ? byteCountFormatter().format(*item.size) : QString(), this);
    size->setObjectName(QStringLiteral("previewSize"));
    size->setTextFormat(Qt::PlainText);
    size->setAlignment(Qt::AlignCenter);
    size->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(size);
    layout->addStretch();
    if (thumbnails != nullptr) {
        thumbnails->requestThumbnail(item, imageSize, devicePixelRatioF(), this,
                                     [this](const QImage &image) {
                                         m_image->setPixmap(QPixmap::fromImage(image));
                                         m_showsThumbnail = true;
                                     });
    }
}

} // namespace Vorel
