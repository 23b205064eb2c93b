#include "model/FileItem.h"
#include "model/FolderListing.h"
#include "model/Settings.h"
#include "model/SortOrder.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

using namespace Vorel;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorel"));
    QApplication::setDesktopFileName(QStringLiteral("app.vorel.Vorel"));

    Settings settings;
    settings.registerDefaultSettings();

    // A plain, sorted listing of the new-window folder until the browser window exists.
    const QUrl folder = settings.folderForNewWindow();
    auto *model = new QStandardItemModel(&app);
    model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Kind")});
    if (auto items = readFolderItems(folder, settings.showHiddenFiles())) {
        sortItems(*items, FileSortOrder{SortKey::Name, true, settings.foldersFirst()});
        for (const FileItem &item : *items)
            model->appendRow({new QStandardItem(item.displayName), new QStandardItem(item.kind)});
    }

    QTreeView view;
    view.setModel(model);
    view.setRootIsDecorated(false);
    view.header()->setStretchLastSection(true);
    view.setWindowTitle(folder.toLocalFile());
    view.resize(800, 600);
    view.show();
    return app.exec();
}
