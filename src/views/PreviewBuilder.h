#pragma once

#include "model/FileItem.h"
#include "platform/IoExecutor.h"
#include "views/StoppableViewer.h"

#include <QImage>
#include <QWidget>
#include <functional>

namespace Vorel {

// The large preview of one item, not yet started and in no layout, as the gallery and
// the preview panel show it: built by the builder the application installed (the
// viewer's, with players), else by makeBasicPreviewView. Whoever removes the view
// stops it first when it is a StoppableViewer.
QWidget *makePreviewView(const FileItem &item, bool showsFrameStrip);

// The folder views sit below the viewer's libraries, so the viewer's builder reaches
// them through this hook, set once at start-up.
using PreviewViewBuilder = std::function<QWidget *(const FileItem &item, bool showsFrameStrip)>;
void setPreviewViewBuilder(PreviewViewBuilder builder);

// The least preview: a still image (an animation's first frame) decoded off the main
// thread at the size shown and turned upright by its orientation tag; anything else a
// large icon with the name, kind and size. The returned view implements StoppableViewer.
QWidget *makeBasicPreviewView(const FileItem &item);

// The image preview: decodes once it has a size, again when it grows.
class ImagePreviewView final : public QWidget, public StoppableViewer
{
    Q_OBJECT
public:
    explicit ImagePreviewView(const FileItem &item, QWidget *parent = nullptr);
    ~ImagePreviewView() override;

    void stopViewer() override;
    bool isStopped() const { return m_isStopped; }
    // The file could not be decoded: nothing will be shown.
    bool hasFailed() const { return m_hasFailed; }
    // The decoded image, null until it has arrived (or when it could not be read).
    QImage image() const { return m_image; }

Q_SIGNALS:
    // A decode finished; `image` is null when the file could not be read.
    void imageDecoded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void decodeForSize();

    FileItem m_item;
    QImage m_image;
    QSize m_decodedFor;
    IoExecutor::Request m_request; // the decode under way, cancelled when stopped
    bool m_isStopped = false;
    bool m_hasFailed = false;
};

// Everything without an image preview: the icon, name, kind and size.
class IconPreviewView final : public QWidget, public StoppableViewer
{
    Q_OBJECT
public:
    explicit IconPreviewView(const FileItem &item, QWidget *parent = nullptr);
    void stopViewer() override {}

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FileItem m_item;
};

} // namespace Vorel
