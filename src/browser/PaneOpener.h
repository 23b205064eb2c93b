#pragma once

#include "browser/NeighbourServices.h"
#include "model/FileItem.h"
#include "platform/IoExecutor.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <functional>
#include <optional>

class QShortcut;
class QWidget;

namespace Vorel {

// Opens what the user chose in a pane: folders, and links to folders, are gone
// into; files open in the built-in viewer or in their application. Where a link or
// a folder leads, and what opens a file, take reads that a dead mount can stall:
// they run in the background while the pane says it waits and stays usable, and
// Escape, or going elsewhere, gives up.
class PaneOpener final : public QObject
{
    Q_OBJECT
public:
    // `shownItems`: the rows the pane shows, which a viewer steps through.
    PaneOpener(const PaneServices &services,
               QWidget &pane,
               std::function<QList<FileItem>()> shownItems);
    ~PaneOpener() override;

    void open(const QList<FileItem> &items);
    // Goes to a folder, or to a file's folder with the file selected, once a
    // background look at `url` says which; a failure when nothing is there.
    void goToPath(const QUrl &url);
    bool isWaiting() const { return m_isWaiting; }
    // Gives up the open waited for, if any.
    void cancel();

Q_SIGNALS:
    // The pane shows `status` while an open waits, and its own status once it ends
    // (`status` empty).
    void waitingChanged(const QString &status);
    void navigationRequested(const QUrl &folder, const QSet<QUrl> &selecting);
    void failed(const Error &error);

private:
    void openResolved(const QList<FileItem> &items,
                      const std::optional<QUrl> &folder,
                      const QSet<QUrl> &dangling);
    void waitFor(const QString &name);

    PaneServices m_services;
    std::function<QList<FileItem>()> m_shownItems;
    IoExecutor::Request m_request;
    bool m_isWaiting = false;
    // Escape while an open waits for its folder to be resolved.
    QShortcut *m_cancel;
};

} // namespace Vorel
