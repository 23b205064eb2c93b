/*
 * Supplies the fixed folders as ready-made rows: names are translated and paths resolved during
 * the call, and the list order is the order in which the sidebar shows them.
 */
#include "app/Places.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Places", text); }

// The path comes back whether or not the folder exists; nothing is created here.
QUrl folderURL(QStandardPaths::StandardLocation location)
{
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(location));
}

} // namespace

QList<Place> goMenuPlaces()
{
    // Each entry pairs a plain title with one whose ampersand marks the access letter:
    // "D&ocuments" answers to O, leaving D to Desktop. Keep these letters distinct.
    return {
        {tr("Documents"), tr("D&ocuments"),
         folderURL(QStandardPaths::DocumentsLocation),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), Icon::Documents},
        {tr("Desktop"), tr("&Desktop"),
         folderURL(QStandardPaths::DesktopLocation),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), Icon::Desktop},
        // Downloads and the left-out Library shared the key L with different modifiers.
        {tr("Downloads"), tr("Do&wnloads"),
         folderURL(QStandardPaths::DownloadLocation),
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L), Icon::Downloads},
        {tr("Home"), tr("&Home"),
         QUrl::fromLocalFile(QDir::homePath()),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), Icon::Home},
        {tr("Computer"), tr("&Computer"),
         QUrl::fromLocalFile(QStringLiteral("/")),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), Icon::Computer},
    };
}

} // namespace Vorel
