#include "model/FileItem.h"
#include "model/FolderListing.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

using namespace Vorel;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorel"));
    QApplication::setOrganizationDomain(QStringLiteral("vorel.app"));
    QApplication::setDesktopFileName(QStringLiteral("app.vorel.Vorel"));

    // A plain listing of the home folder until the browser window exists.
    const QUrl folder = QUrl::fromLocalFile(QDir::homePath());
    auto *model = new QStandardItemModel(&app);
    model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Kind")});
    if (auto items = readFolderItems(folder, false)) {
        for (const FileItem &item : *items)
            model->appendRow({new QStandardItem(item.displayName), new QStandardItem(item.kind)});
    }
    model->sort(0);

    QTreeView view;
    view.setModel(model);
    view.setRootIsDecorated(false);
    view.header()->setStretchLastSection(true);
    view.setWindowTitle(folder.toLocalFile());
    view.resize(800, 600);
    view.show();
    return app.exec();
}
