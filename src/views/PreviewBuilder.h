#pragma once

#include "model/FileItem.h"
#include "platform/IoExecutor.h"

#include <QImage>
#include <QWidget>

namespace Vorel {

// A viewer that must stop its work (decoding, playback, timers) before it is
// removed; the view replacing it calls stopViewer first.
class StoppableViewer
{
public:
    virtual void stopViewer() = 0;

protected:
    ~StoppableViewer() = default;
};

// The large preview of one item, not yet started and in no layout: a still image
// (an animation's first frame) decoded off the main thread at the size shown and
// turned upright by its orientation tag; anything else a large icon with the
// name, kind and size. The returned view implements StoppableViewer.
QWidget *makePreviewView(const FileItem &item, bool showsFrameStrip);

// The image preview: decodes once it has a size, again when it grows.
class ImagePreviewView final : public QWidget, public StoppableViewer
{
    Q_OBJECT
public:
    explicit ImagePreviewView(const FileItem &item, QWidget *parent = nullptr);
    ~ImagePreviewView() override;

    void stopViewer() override;
    bool isStopped() const { return m_isStopped; }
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
