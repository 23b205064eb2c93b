#pragma once

#include "guimodel/Icon.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <memory>

namespace Vorel {

struct SharedIconThemeLookup;

// The command and place images read from the icon themes on a worker, by image and pixel
// size, for the icons `asyncIconImage` makes. Reading a theme means its indexes and image
// files, which the main thread never touches: a size asked for and not yet read is read on
// the Decoding lane, together with the others asked for in the same turn of the event
// loop, and `imagesRead` tells the widgets showing them to paint again. Main thread only.
class CommandIconCache final : public QObject
{
    Q_OBJECT
public:
    struct Image
    {
        // Null where even the bundled image could not be drawn.
        QImage image;
        // A one-colour shape, drawn in the text colour (a theme's "-symbolic" image or the
        // bundled one); otherwise the theme's full-colour image, drawn as it is.
        bool isSymbol = false;
    };

    // The application's, made on first use and gone with it.
    static CommandIconCache &shared();

    // The image of `icon` drawn `pixels` square when it has been read with the icon
    // theme settings of now; otherwise null, and its read is asked for.
    const Image *image(Icon icon, int pixels);

    // Asks for the images ahead of their first paint, so that a window being made has
    // them read while it is laid out and shown.
    void request(const QList<Icon> &icons, int pixels);

    // Reads the image on the calling thread, as the worker does: the theme's "-symbolic"
    // image, else its full-colour one, else the bundled symbol. Blocking: a worker's.
    static Image read(SharedIconThemeLookup &lookup, Icon icon, int pixels);

Q_SIGNALS:
    // Images asked for have arrived.
    void imagesRead();

private:
    explicit CommandIconCache(QObject *parent);
    void readRequested();

    // What the images were read with: when Qt's theme settings change, they go.
    std::shared_ptr<SharedIconThemeLookup> m_lookup;
    QHash<quint64, Image> m_images;
    QSet<quint64> m_pending;
    QList<std::pair<Icon, int>> m_requested; // asked for in this turn, not yet sent
};

} // namespace Vorel
