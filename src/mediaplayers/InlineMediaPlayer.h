#pragma once

#include "media/MediaSourceLink.h"
#include "model/FileItem.h"
#include "viewerui/ViewerProtocols.h"

#include <QWidget>
#include <memory>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;

namespace Vorel {

class VideoSurface;

// The small player of the preview column, the gallery and the preview panel: the
// picture (or, for sound alone, the file's icon) above a bar with play or pause, the
// position and the time. It starts paused at the beginning; the file is opened the
// first time the view is shown, so a selection that passes over it costs nothing.
class InlineMediaPlayer final : public QWidget,
                                public StoppableViewer,
                                public MediaPlayerControlling
{
    Q_OBJECT
public:
    explicit InlineMediaPlayer(const FileItem &item, QWidget *parent = nullptr);
    ~InlineMediaPlayer() override;

    void stopViewer() override;
    void skipSeconds(double seconds) override;
    void togglePlayPause() override;

    bool isPlaying() const;
    bool isStopped() const { return m_isStopped; }
    // What the tests read.
    QMediaPlayer *player() const { return m_player; }
    VideoSurface *surface() const { return m_surface; }
    QToolButton *playButton() const { return m_playButton; }
    QSlider *positionSlider() const { return m_position; }
    QLabel *timeLabel() const { return m_time; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void openSource();
    void updateBar();

    FileItem m_item;
    std::unique_ptr<MediaSourceLink> m_source; // what the player opens, once opened
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    VideoSurface *m_surface = nullptr;
    QToolButton *m_playButton = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_time = nullptr;
    bool m_isOpened = false;
    bool m_isStopped = false;
    bool m_isDragging = false;
};

} // namespace Vorel
