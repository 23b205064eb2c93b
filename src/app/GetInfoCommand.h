#pragma once

#include "guimodel/CommandResponder.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <functional>

namespace Vorel {

class BrowserFrame;

// A browser window's Get Info command: the selected items of the active pane, or
// the pane's folder when nothing is selected.
class GetInfoCommand final : public CommandResponder
{
public:
    explicit GetInfoCommand(BrowserFrame &frame);
    bool respondsTo(const QString &action) const override;
    void validate(QAction &item) override;
    void perform(const QString &action, const QVariant &argument) override;

private:
    QPointer<BrowserFrame> m_frame;
};

// Fills the Get Info windows' services from the application's shared ones.
class FolderSizeCalculator;
class ItemActions;
class ThumbnailCache;
void installGetInfoServices(FolderSizeCalculator &folderSizes,
                            ThumbnailCache &thumbnails,
                            ItemActions &itemActions,
                            std::function<void(const QList<QUrl> &)> reveal);

} // namespace Vorel
