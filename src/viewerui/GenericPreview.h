#pragma once

#include "model/FileItem.h"

#include <QWidget>

class QLabel;

namespace Vorel {

class ThumbnailCache;

// What a file without a view of its own shows: its large thumbnail when one can be
// made, else its type's icon, with its name, kind and size.
class GenericPreview final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int imageSize = 256;

    GenericPreview(const FileItem &item, ThumbnailCache *thumbnails, QWidget *parent = nullptr);

    bool showsThumbnail() const { return m_showsThumbnail; }

private:
    QLabel *m_image;
    bool m_showsThumbnail = false;
};

} // namespace Vorel
