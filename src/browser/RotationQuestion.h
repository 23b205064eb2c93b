#pragma once

#include "operations/ImageActions.h"

#include <QList>
#include <QUrl>
#include <functional>

class QWidget;

namespace Vorel {

// Turns the images among `items` as rotateImages does, but where a picture would be
// encoded again with loss, first asks in a window-modal question over `window` (its
// default button leaves the files alone). `done` gets the outcome, or an empty one
// when the user declined; nothing when `window` is gone by then.
void rotateImagesAfterAsking(const QList<QUrl> &items,
                             bool clockwise,
                             QWidget *window,
                             std::function<void(ImageActionOutcome)> done);

} // namespace Vorel
