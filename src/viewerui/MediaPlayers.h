#pragma once

#include "model/FileItem.h"

#include <QObject>
#include <QSet>
#include <QUrl>
#include <functional>

class QWidget;

namespace Vorel {

// Opens a browser window of its own on a folder with only `items` selected.
using RevealItems = std::function<void(const QUrl &folder, const QSet<QUrl> &items)>;

// The players of the platform's media stack, made by the "mediaplayers" plugin: the
// program maps the media libraries only when the first of them plays. The views are the
// plugin's own widgets; their owners reach them through the protocols they implement.
class MediaPlayers
{
public:
    virtual ~MediaPlayers() = default;
    // The viewer of a video, or of audio the audio engine does not take; it plays at once.
    virtual QWidget *makeVideoPlayer(const QUrl &url, RevealItems reveal, QWidget *parent) = 0;
    // The small player of the previews, paused at the start until asked to play.
    virtual QWidget *makeInlinePlayer(const FileItem &item, QWidget *parent) = 0;
};

} // namespace Vorel

#define VorelMediaPlayers_iid "app.vorel.Vorel.MediaPlayers/1"
Q_DECLARE_INTERFACE(Vorel::MediaPlayers, VorelMediaPlayers_iid)
