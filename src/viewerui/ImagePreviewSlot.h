#pragma once

#include "model/FileItem.h"
#include "platform/IoExecutor.h"
#include "viewerui/ViewerProtocols.h"

#include <QPointer>
#include <QWidget>

namespace Vorel {

class ThumbnailCache;

// The preview of an image file, settled off the main thread: an animation of two
// frames or more gets the animation player; otherwise the still image, decoded at
// the size shown; a file that does not decode gets the generic preview. Until the
// file has been looked at the slot is empty.
class ImagePreviewSlot final : public QWidget, public StoppableViewer
{
    Q_OBJECT
public:
    ImagePreviewSlot(const FileItem &item,
                     bool showsFrameStrip,
                     ThumbnailCache *thumbnails,
                     QWidget *parent = nullptr);
    ~ImagePreviewSlot() override;

    void stopViewer() override;
    bool isStopped() const { return m_isStopped; }

    // The view shown now, none while the file is being looked at.
    QWidget *content() const { return m_content; }

private:
    void setContent(QWidget *view);
    void showStillImage();
    void showGenericPreview();

    FileItem m_item;
    bool m_showsFrameStrip;
    ThumbnailCache *m_thumbnails;
    QPointer<QWidget> m_content;
    IoExecutor::Request m_probe;
    bool m_isStopped = false;
};

} // namespace Vorel
