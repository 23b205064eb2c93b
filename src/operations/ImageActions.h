#pragma once

#include "platform/Error.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace Vorel {

// The image commands: turning images where they are, converting them beside
// themselves, combining images and PDFs into one PDF, and the desktop picture.
// The work runs off the main thread, one task per image; each command reports once,
// on the main thread, to `context` (dropped when it is gone). Nothing here shows a
// message: the outcome carries what the window shows.

// What a rotation or conversion did.
struct ImageActionOutcome
{
    // The files written, in the order of the selection: the images turned, or the
    // converted files.
    QList<QUrl> written;
    // Per item that failed, its error naming it.
    QList<Error> errors;
    // Whether animated or multi-page images were left alone (rotation only).
    bool skippedSeveralImages = false;
    // Images turned in place because they have other hard links, which see the turn too.
    QList<QUrl> turnedInPlace;
    // Converted files that could not be given every tag or access list of their
    // original, each "name: attribute, …".
    QStringList unkeptAttributes;
};

// What Create PDF did: the PDF written, or none; an error when writing failed.
struct PdfOutcome
{
    std::optional<QUrl> pdf;
    std::optional<Error> error;
};

// "Animated and multi-page images can’t be rotated: rotating would keep only the first
// frame."
QString severalImagesRotationMessage();

// The closing note for images turned in place, none when there are none.
std::optional<QString> inPlaceRotationNote(const ImageActionOutcome &outcome);

// Turns every still image among `items` a quarter right (`clockwise`) or left; other
// items are skipped, animated and multi-page images are left alone and flagged.
void rotateImages(const QList<QUrl> &items,
                  bool clockwise,
                  QObject *context,
                  std::function<void(ImageActionOutcome)> done);

// Which still images among `items` would be encoded again with loss if turned (a
// lossy WebP, a HEIF file whose rotation cannot be changed alone), in order; reported
// on the main thread to `context`.
void findLossyRotations(const QList<QUrl> &items,
                        QObject *context,
                        std::function<void(QList<QUrl>)> done);

// The question asked before such images are turned.
QString lossyRotationQuestion(const QList<QUrl> &lossy);

// The file-name extension a conversion target gets ("jpg", "png", "heic"); none for a
// type that is no target.
std::optional<QString> conversionExtension(const QString &mimeType);

// Converts every image among `items` to `mimeType` ("image/jpeg", "image/png",
// "image/heif"), each into a new file beside it named after it with the type's
// extension, made free; names chosen in one call stay reserved.
void convertImages(const QList<QUrl> &items,
                   const QString &mimeType,
                   QObject *context,
                   std::function<void(ImageActionOutcome)> done);

// Combines the PDFs (their pages copied without loss) and images (a page each) among
// `items`, in order, into one PDF in the folder of the first item: named after the
// item for one, "Combined.pdf" for several. Nothing usable gives no PDF and no error.
// Blocks: never call it on the main thread.
PdfOutcome combineIntoPdfNow(const QList<QUrl> &items);
void combineIntoPDF(const QList<QUrl> &items,
                    QObject *context,
                    std::function<void(PdfOutcome)> done);

// Sets `image` as the desktop picture.
void setDesktopPicture(const QUrl &image,
                       QObject *context,
                       std::function<void(std::optional<Error>)> done);

} // namespace Vorel
