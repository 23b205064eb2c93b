#pragma once

#include "model/ViewMode.h"

#include <QLatin1StringView>

class QPalette;
class QWidget;

namespace Vorel {

class FileContentView;
class Settings;
class ThumbnailCache;

// The folder view a pane shows in `mode`, made in `parent`: thumbnails come from
// `thumbnails` (none: icons only), and renames ask through the rename prompt.
FileContentView *
makeFolderView(ViewMode mode, Settings *settings, ThumbnailCache *thumbnails, QWidget *parent);

// The sizes an icon may take in a view mode, and the setting that keeps it.
struct IconSizeRange
{
    QLatin1StringView key;
    int minimum;
    int maximum;

    static IconSizeRange of(ViewMode mode);
    double clamped(double size) const;
};

// Paints `view`'s selection in `standard`'s strong colours when its pane is the
// active one, in quiet ones otherwise, so that the source of a command is plain.
void applySelectionColours(QWidget &view, const QPalette &standard, bool isActive);

} // namespace Vorel
