#pragma once

#include "model/FileItem.h"

#include <QList>
#include <QUrl>

class QWidget;

namespace Vorel {

// The preview column beside a browser window's panes. The window owns one and tells
// it what the active pane shows; the viewer's side implements it.
class PreviewColumn
{
public:
    virtual ~PreviewColumn() = default;
    virtual QWidget *widget() = 0;
    virtual void showPreview(const QList<FileItem> &selection, const QUrl &folder) = 0;
    virtual void clearPreview() = 0;
};

} // namespace Vorel
