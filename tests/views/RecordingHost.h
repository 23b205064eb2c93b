/*
 * Stands in for the host of a folder view in tests: calls from the view are noted in public lists
 * and counters that a test reads afterwards. Queries get fixed answers, apart from the folder,
 * which the test chooses. A request for a folder's children is answered twice, first with "not
 * yet" and later, from the event loop, through showFolderChildren() on the view. The free
 * functions prepare items and reduce them to forms that compare easily.
 */
#pragma once

#include "model/FolderListing.h"
#include "model/SortOrder.h"
#include "views/FileContentHost.h"
#include "views/FileContentView.h"

#include <QMenu>
#include <QTimer>
#include <algorithm>

namespace Vorel::Test {

// A pane stand-in that records what a folder view asks of it. Sub-folders are
// read for real and handed back later, as the pane does from the background.
class RecordingHost final : public FileContentHost
{
public:
    explicit RecordingHost(const QUrl &folder = {})
        : folder(folder)
    {
    }

    // Set by the test and not owned. While it is null, children that have been read are dropped.
    FileContentView *view = nullptr;
    QUrl folder;
    int selectionChanges = 0;
    QList<QList<FileItem>> opened;
    QList<std::pair<FileItem, QString>> renames;
    QList<std::tuple<QList<QUrl>, QUrl, bool>> drops;
    QList<QList<FileItem>> menusAskedFor;
    QList<QUrl> columnFolders;
    int activations = 0;
    int quickLookToggles = 0;

    void openItems(const QList<FileItem> &items) override { opened.append(items); }
    QUrl currentFolder() const override { return folder; }
    QUrl backgroundDropFolder() const override { return folder; }
    void goToEnclosingFolder() override {}
    void renameSelectedItems() override {}
    FileSortOrder sortOrder() const override { return {}; }
    void setSort(SortKey, bool) override {}
    void selectionDidChange() override { ++selectionChanges; }
    void commitRename(const FileItem &item, const QString &name) override
    {
        renames.append({item, name});
    }
    bool acceptDroppedURLs(const QList<QUrl> &urls, const QUrl &target, bool copy) override
    {
        drops.append({urls, target, copy});
        // Reports each drop as accepted, so the view carries on as after a successful one; no file
        // is moved or copied.
        return true;
    }
    // Returns no value to say that the children are still to come. The URL is copied out first
    // because the caller's item may be gone when the timer fires.
    std::optional<QList<FileItem>> folderChildren(const FileItem &item) override
    {
        const QUrl url = item.url();
        QTimer::singleShot(0, [this, url] {
            // A folder that cannot be read is shown as an empty one.
            QList<FileItem> children = readFolderItems(url, true).value_or(QList<FileItem>());
            std::sort(children.begin(), children.end(),
                      [](const FileItem &a, const FileItem &b) { return a.name < b.name; });
            if (view != nullptr)
                view->showFolderChildren(url, children);
        });
        return std::nullopt;
    }
    std::optional<qint64> cachedFolderSize(const QUrl &) const override { return std::nullopt; }
    bool isComputingFolderSizes() const override { return false; }
    void setColumnFolder(const QUrl &url) override { columnFolders.append(url); }
    void activatePane() override { ++activations; }
    QMenu *contextMenuForItems(const QList<FileItem> &items, QWidget *parent) override
    {
        menusAskedFor.append(items);
        // An empty menu, deleted along with the parent widget unless the caller deletes it sooner.
        return new QMenu(parent);
    }
    bool focusOtherPane() override { return false; }
    void toggleQuickLook() override { ++quickLookToggles; }
};

// The folder's items sorted by name, hidden ones included.
inline QList<FileItem> sortedItems(const QString &folder)
{
    QList<FileItem> items =
        readFolderItems(QUrl::fromLocalFile(folder), true).value_or(QList<FileItem>());
    // Names compare by character code, so "B" comes before "a"; expected lists in tests must
    // follow that order.
    std::sort(items.begin(), items.end(),
              [](const FileItem &a, const FileItem &b) { return a.name < b.name; });
    return items;
}

// A set ignores order and repeats, which suits checks of what is selected; namesOf() keeps both.
inline QSet<QUrl> urlsOf(const QList<FileItem> &items)
{
    QSet<QUrl> urls;
    for (const FileItem &item : items)
        urls.insert(item.url());
    return urls;
}

inline QStringList namesOf(const QList<FileItem> &items)
{
    QStringList names;
    for (const FileItem &item : items)
        names.append(item.name);
    return names;
}

} // namespace Vorel::Test
