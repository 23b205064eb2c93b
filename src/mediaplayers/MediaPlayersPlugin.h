#pragma once

#include "media/SoundOutputs.h"
#include "viewerui/MediaPlayers.h"

#include <QObject>

namespace Vorel {

// The plugin's root object: the sound devices the audio engine plays on, and the players
// of the platform's media stack for the viewer and the previews. Made by the first
// thread that plays or shows media, then kept by the main one.
class MediaPlayersPlugin final : public QObject, public MediaPlayers, public SoundOutputs
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VorelMediaPlayers_iid)
    Q_INTERFACES(Vorel::MediaPlayers Vorel::SoundOutputs)
public:
    QWidget *makeVideoPlayer(const QUrl &url, RevealItems reveal, QWidget *parent) override;
    QWidget *makeInlinePlayer(const FileItem &item, QWidget *parent) override;

    std::optional<SoundDevice> defaultDevice(QString *error) override;
    std::unique_ptr<SoundOutput> makeOutput(const SoundDevice &device,
                                            qsizetype bufferBytes) override;
};

} // namespace Vorel
