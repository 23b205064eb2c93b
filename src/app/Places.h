#pragma once

#include "guimodel/Icon.h"
#include "model/HomePath.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QUrl>

namespace Vorel {

// A named folder of the Go menu and the command palette.
struct Place
{
    QString title;
    QString menuTitle; // with the Go menu's access letter
    QUrl url;
    QKeySequence shortcut;
    Icon icon;
};

// Documents, Desktop, Downloads (the XDG user folders, as user-dirs.dirs names them),
// Home and Computer ("/"). Read afresh on each call; a folder that does not exist still
// gets its place, and choosing it shows the folder's read error in the pane.
QList<Place> goMenuPlaces();


} // namespace Vorel
