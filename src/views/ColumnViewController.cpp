/*
 * Shows a folder as a strip of lists side by side, where a single selected folder has its items in
 * the list to its right. m_columns runs from left to right: the first column gets its rows from
 * showItems, a later one from the host, at once or afterwards through showFolderChildren. When the
 * user changes a selection, userSelectionChanged cuts the columns to the right, opens one for a
 * single selected folder and then tells the host. Selecting by URL walks down from the shown
 * folder name by name; m_pendingNames and m_pendingUrls hold what is left of the walk while a
 * column is still loading.
 */
#include "views/ColumnViewController.h"

#include "model/RowChanges.h"
#include "views/ColumnListView.h"
#include "views/FileContentHost.h"
#include "views/FileIcons.h"
#include "views/FileItemListModel.h"
#include "views/TypeSelect.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTimer>
#include <cmath>

namespace Vorel {

namespace {

// One form for URLs that are to be compared: /a/b/ and /a/./b both come out as /a/b.
QUrl standardised(const QUrl &url)
{
    return url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}

// The trailing slash has to go first, since the file name of /a/b/ would be empty. Decoded the
// same way as the path that selectItems splits, so that names from both can be compared.
QString lastSegment(const QUrl &url) { return standardised(url).fileName(QUrl::PrettyDecoded); }

// A column row: the icon 4 pixels in, the name after it, an arrow at the end of
// folders; hidden items draw their icon at half opacity and their name as usual.
class ColumnCellDelegate final : public QStyledItemDelegate
{
public:
    explicit ColumnCellDelegate(QObject *parent)
        : QStyledItemDelegate(parent)
    {
    }

    // One delegate serves all the columns, so a change here reaches each list; the lists must be
    // laid out again to take up the new row height.
    double iconSize = 16.0;

    // Two pixels above and below the icon, but at least 20, rounded up to whole pixels: an icon of
    // 16 gives 20, one of 24.5 gives 29.
    int rowHeight() const { return int(std::ceil(std::max(iconSize + 4.0, 20.0))); }

    // Must not depend on the index: the list measures a single row and derives the place of the
    // others from it.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {ColumnViewController::minimumColumnWidth, rowHeight()};
    }

    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The item is taken from the list's own model rather than from the index's roles. Without
        // such a list or such an item nothing is painted, and past this check `list` is known not
        // to be null.
        const auto *list = qobject_cast<const FileCollectionView *>(option.widget);
        const FileItemListModel *model = list != nullptr ? list->fileModel() : nullptr;
        const FileItem *item = model != nullptr ? model->itemAt(index.row()) : nullptr;
        if (item == nullptr)
            return;
        const QRect row = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group =
            list->isEmphasised() ? QPalette::Active : QPalette::Inactive;
        painter->save();
        if (selected)
            painter->fillRect(row, option.palette.color(group, QPalette::Highlight));
        // Centred in the row: an icon of 16 in a row of 20 starts 2 pixels below the row's top.
        const int edge = int(std::round(iconSize));
        const QRect icon(row.left() + 4, row.top() + (row.height() - edge) / 2, edge, edge);
        painter->setOpacity(item->isHidden ? 0.5 : 1.0);
        paintItemIcon(*painter, icon, *item);
        painter->setOpacity(1.0);
        const QColor text =
            option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        // For a row 200 wide starting at 0, `right` is 195. A folder's arrow then covers 187 to
        // 194 and `right` drops to 183, so the name, beginning at 24 after an icon of 16, ends at
        // 182 with 4 pixels free before the arrow.
        int right = row.right() - 4;
        if (item->isFolder) {
            QStyleOption arrow;
            arrow.rect = QRect(right - 8, row.top() + (row.height() - 8) / 2, 8, 8);
            arrow.palette = option.palette;
            // Both roles get the name's colour, so the arrow matches it whichever of the two the
            // style draws with.
            arrow.palette.setColor(QPalette::ButtonText, text);
            arrow.palette.setColor(QPalette::WindowText, text);
            arrow.state = option.state;
            QApplication::style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &arrow, painter,
                                                 option.widget);
            right -= 12;
        }
        const QRect name(icon.right() + 5, row.top(), right - icon.right() - 5, row.height());
        painter->setPen(text);
        painter->setFont(option.font);
        // Cut in the middle, so that the start of a long name and its extension both stay
        // readable.
        painter->drawText(
            name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            option.fontMetrics.elidedText(item->displayName(), Qt::ElideMiddle, name.width()));
        painter->restore();
    }
};

// What a column's list asks of the column view, for that column.
class ColumnOfView final : public FileCollectionController
{
public:
    explicit ColumnOfView(ColumnViewController &view)
        : m_view(view)
    {
    }
    // Set right after construction: the list takes this adapter in its own constructor, so neither
    // can be handed the other from the start. The calls below that pass `*list` need it set.
    FileCollectionView *list = nullptr;

    FileContentHost *host() const override { return m_view.host(); }
    void openSelectedItems() override { m_view.openSelection(); }
    void openOnDoubleClick() override { m_view.openSelectedFiles(); }
    QMenu *contextMenuAtPoint(const QPoint &pos) override
    {
        return m_view.contextMenuAt(*list, pos);
    }
    void typeSelect(const QString &prefix) override { m_view.typeSelect(*list, prefix); }
    QUrl dropTargetAt(const QPoint &pos) const override { return m_view.dropTargetAt(*list, pos); }
    bool handleViewKey(const QKeyEvent *event) override
    {
        // Arrow keys can arrive with the keypad modifier, which must not count as a modifier held
        // by the user.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if ((event->key() != Qt::Key_Right && event->key() != Qt::Key_Left)
            || modifiers != Qt::NoModifier)
            return false;
        // The answer of moveToNeighbour is not passed on: a plain Left or Right counts as handled
        // even where there is no column to go to.
        m_view.moveToNeighbour(*list, event->key() == Qt::Key_Right);
        return true;
    }

private:
    ColumnViewController &m_view;
};

// The strip at a column's right edge that resizes that column alone.
class ColumnResizeHandle final : public QWidget
{
public:
    ColumnResizeHandle(QWidget *column, QWidget *parent)
        : QWidget(parent)
        , m_column(column)
    {
        setFixedWidth(5);
        setCursor(Qt::SplitHCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Global positions, because the handle moves along with the edge it drags and its local
        // coordinates would shift under the mouse.
        m_startX = event->globalPosition().x();
        m_startWidth = m_column->width();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // Reckoned from the press, not from the last move, so that steps cut off at the minimum do
        // not add up. A column 200 wide, pressed at 500 and dragged to 460, comes to 160 before
        // the minimum is applied.
        const int width = m_startWidth + int(event->globalPosition().x() - m_startX);
        m_column->setFixedWidth(std::max(width, ColumnViewController::minimumColumnWidth));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(width() / 2, 0, width() / 2, height());
    }

private:
    // The column's frame, which is also this handle's parent and so outlives it.
    QWidget *m_column;
    qreal m_startX = 0;
    int m_startWidth = 0;
};

} // namespace

ColumnViewController::ColumnViewController(QWidget *parent)
    : CollectionViewController(parent)
    , m_scrollArea(new QScrollArea(this))
    , m_strip(new QWidget)
    , m_stripLayout(new QHBoxLayout(m_strip))
    , m_delegate(new ColumnCellDelegate(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollArea);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(0);
    // The stretch stays behind the columns, which are inserted in front of it, and takes the spare
    // width so that they keep to the left.
    m_stripLayout->addStretch(1);
    m_scrollArea->setWidget(m_strip);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setBackgroundRole(QPalette::Base);
    // An empty first column until the pane hands over its items, so there is
    // always a column to take the keyboard.
    openColumnFor(FileItem());
}

ColumnViewController::~ColumnViewController() = default;

int ColumnViewController::rowHeight() const
{
    // The cast holds because the constructor makes m_delegate a ColumnCellDelegate.
    return static_cast<ColumnCellDelegate *>(m_delegate)->rowHeight();
}

FileCollectionView *ColumnViewController::columnList(int column) const
{
    if (column < 0 || column >= columnCount())
        return nullptr;
    return m_columns[size_t(column)].list;
}

QUrl ColumnViewController::columnFolderUrl(int column) const
{
    if (column < 0 || column >= columnCount())
        return {};
    return m_columns[size_t(column)].folder;
}

// Gives -1 for a list whose column was already removed. Such a list lives on until its deferred
// deletion and can still call in, so callers have to check.
int ColumnViewController::indexOf(const FileCollectionView &list) const
{
    for (int column = 0; column < columnCount(); ++column) {
        if (m_columns[size_t(column)].list == &list)
            return column;
    }
    return -1;
}

// Keeps the columns up to and including `column`: of four columns, 1 leaves the first two and -1
// leaves none. The host is not told here; that is up to the caller.
void ColumnViewController::removeColumnsAfter(int column)
{
    while (columnCount() > column + 1) {
        // A copy, since a reference to the last column would dangle after pop_back.
        Column gone = m_columns.back();
        m_columns.pop_back();
        // Later: the removal may come from one of the gone column's own handlers.
        gone.frame->hide();
        gone.frame->deleteLater();
    }
}

// Appends a column at the right end. The first column is not asked of the host, as showItems fills
// it; a later one gets its rows now or is marked as loading.
void ColumnViewController::openColumnFor(const FileItem &folder)
{
    Column column;
    column.folder = folder.url();
    column.frame = new QWidget(m_strip);
    column.model = new FileItemListModel(column.frame);
    auto *adapter = new ColumnOfView(*this);
    column.list = new ColumnListView(*adapter, column.frame);
    adapter->list = column.list;
    // The adapter goes with its list, whether or not the controller is still there.
    connect(column.list, &QObject::destroyed, QCoreApplication::instance(),
            [adapter] { delete adapter; });
    // Has to come before the connection to selectionModel() below: the view gets the selection
    // model for these rows when the model is set.
    column.list->setModel(column.model);
    column.list->setItemDelegate(m_delegate);
    column.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *frameLayout = new QHBoxLayout(column.frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(column.list);
    frameLayout->addWidget(new ColumnResizeHandle(column.frame, column.frame));
    column.frame->setFixedWidth(defaultColumnWidth);
    const int at = columnCount();
    // Removed frames may still sit in the layout until they are deleted, behind the live ones.
    // Inserting at the column count puts the new frame directly after the live columns.
    m_stripLayout->insertWidget(at, column.frame);
    FileCollectionView *list = column.list;
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, list] {
        // Looked up when the signal comes, as the list may have lost its column by then. Changes
        // made while isSelecting() holds are not taken for the user's.
        const int index = indexOf(*list);
        if (!isSelecting() && index >= 0)
            userSelectionChanged(index);
    });
    // m_columns keeps a copy, which is why the loading mark below is set on m_columns.back() and
    // not on the local `column`.
    m_columns.push_back(column);
    if (at > 0) {
        // Read in the background: the rows come through showFolderChildren.
        std::optional<QList<FileItem>> children =
            host() != nullptr ? host()->folderChildren(folder) : std::nullopt;
        if (children)
            column.model->setItems(*children);
        else
            m_columns.back().isLoading = host() != nullptr;
    }
    // Deferred to the event loop so that the strip can be laid out with the new column before it
    // is scrolled to. The column may be gone by then, which the guarded pointer shows.
    QPointer<QWidget> frame = column.frame;
    QTimer::singleShot(0, this, [this, frame] {
        if (frame != nullptr)
            m_scrollArea->ensureWidgetVisible(frame, 0, 0);
    });
}

void ColumnViewController::showItems(const QList<FileItem> &items, const QUrl &folder)
{
    // The one item at the selection's place comes back after the reload.
    std::optional<QUrl> remembered;
    const int selected = selectedColumn();
    if (selected >= 0) {
        const Column &column = m_columns[size_t(selected)];
        const QModelIndex current = column.list->selectionModel()->currentIndex();
        const QList<int> rows = selectedRows(*column.list->selectionModel());
        // `rows` is not empty here, because selectedColumn names a column only when it has a
        // selection. The current row is preferred, but it need not be selected, and then the first
        // selected row stands in.
        const int row =
            current.isValid() && rows.contains(current.row()) ? current.row() : rows.first();
        remembered = column.model->items()[row].url();
    }
    // Asked before the columns go, since removing them hides the list that has the keyboard.
    const bool hadFocus = focusView() != nullptr && focusView()->hasFocus();

    removeColumnsAfter(-1);
    m_pendingNames.clear();
    m_pendingUrls.clear();
    m_root = folder;
    FileItem rootItem;
    rootItem.setUrl(folder);
    rootItem.isFolder = true;
    openColumnFor(rootItem);
    m_columns.front().model->setItems(items);
    if (hadFocus)
        m_columns.front().list->setFocus(Qt::OtherFocusReason);
    // selectItems ignores an item that is not below the new folder. Going up from /a/b to /a with
    // /a/b/c.txt remembered walks through b again and selects c.txt in the second column.
    if (remembered)
        selectItems({*remembered});
}

bool ColumnViewController::changeItems(const QList<FileItem> &items, const RowChanges &changes)
{
    // Refused while a walk waits for rows: a lost selection would lead to userSelectionChanged,
    // which drops the walk.
    if (m_columns.empty() || !m_pendingNames.isEmpty())
        return false;
    const Column &first = m_columns.front();
    bool selectionLost = false;
    if (!changeModelItems(*first.list, *first.model, items, changes, selectionLost))
        return false;
    // A selected folder that went takes its column, and those right of it, along.
    if (selectionLost)
        userSelectionChanged(0);
    return true;
}

QList<FileItem> ColumnViewController::selectedItems() const
{
    const int column = selectedColumn();
    if (column < 0)
        return {};
    const Column &shown = m_columns[size_t(column)];
    return selectedItemsIn(*shown.list->selectionModel(), shown.model->items());
}

// Searched from the right, because the folders selected further left are merely the path to it.
// With a folder selected in column 0 and a file in column 1 the answer is 1; a last column without
// a selection is passed over.
int ColumnViewController::selectedColumn() const
{
    for (int column = columnCount() - 1; column >= 0; --column) {
        if (m_columns[size_t(column)].list->selectionModel()->hasSelection())
            return column;
    }
    return -1;
}

// Sets the selection alone; callers cut the columns and tell the host where that is needed.
void ColumnViewController::selectRows(int column, const QList<int> &rows)
{
    CollectionViewController::selectRows(*m_columns[size_t(column)].list, rows);
}

void ColumnViewController::selectItems(const QSet<QUrl> &urls)
{
    if (!m_root || m_columns.empty())
        return;
    if (urls.isEmpty()) {
        // Deselect All: back to the shown folder with nothing selected.
        m_pendingNames.clear();
        removeColumnsAfter(0);
        selectRows(0, {});
        runSelectionHandler();
        return;
    }
    // A set has no order, so whichever URL comes first leads the walk. The others are looked up in
    // its column at the end of the walk.
    const QUrl taken = standardised(*urls.cbegin());
    const QUrl root = standardised(*m_root);
    QString rootPath = root.path(QUrl::PrettyDecoded);
    // The slash keeps siblings with the same beginning out: with /a shown, /ab/c does not start
    // with /a/.
    if (!rootPath.endsWith(u'/'))
        rootPath += u'/';
    const QString takenPath = taken.path(QUrl::PrettyDecoded);
    // Only items below the shown folder: anything else changes nothing at all.
    if (taken.scheme() != root.scheme() || taken.host() != root.host()
        || !takenPath.startsWith(rootPath) || takenPath.size() <= rootPath.size())
        return;
    // With /a shown, /a/b/c.txt leaves the names b and c.txt, to be looked for in columns 0 and 1.
    m_pendingNames = takenPath.mid(rootPath.size()).split(u'/', Qt::SkipEmptyParts);
    m_pendingUrls = urls;
    // The walk begins at the last column, so just the first may remain. Its old selection has to
    // go too, or it would stay when the first name is not found.
    removeColumnsAfter(0);
    selectRows(0, {});
    continueWalk();
}

// Selects the path one name per turn, each in the column opened by the turn before. It can be left
// and entered again: what remains is in m_pendingNames, and showFolderChildren calls it when the
// awaited rows are there.
void ColumnViewController::continueWalk()
{
    while (!m_pendingNames.isEmpty()) {
        const int column = columnCount() - 1;
        const Column &last = m_columns[size_t(column)];
        // Tested before a name is taken from the list, so that the name is still there when the
        // walk goes on.
        if (last.isLoading)
            return; // goes on when the column's rows arrive
        const QString name = m_pendingNames.takeFirst();
        const QList<FileItem> &items = last.model->items();
        int found = -1;
        for (int row = 0; row < int(items.size()); ++row) {
            if (lastSegment(items[row].url()) == name) {
                found = row;
                break;
            }
        }
        if (found < 0) {
            m_pendingNames.clear(); // the deepest ancestor still there stays selected
            break;
        }
        selectRows(column, {found});
        const FileItem &item = items[found];
        if (!item.isFolder) {
            m_pendingNames.clear();
            break;
        }
        // A folder on the path, or the one asked for, shows its items to the right.
        openColumnFor(item);
    }
    // Several asked for: the walked one's siblings in the last column come with it.
    const int column = selectedColumn();
    // The selected column need not be the last. When folders x and y of the first column are asked
    // for, walking to x opens a column for it; then both rows are selected in column 0 and x's
    // column is removed again, as several selected items show none.
    if (m_pendingUrls.size() > 1 && column >= 0) {
        const Column &shown = m_columns[size_t(column)];
        const QList<int> rows = rowsFor(*shown.model, m_pendingUrls);
        if (rows.size() > 1) {
            removeColumnsAfter(column);
            selectRows(column, rows);
        }
    }
    // Done once at the end, so that the host hears of the final selection and not of each folder
    // on the way.
    m_pendingUrls.clear();
    runSelectionHandler();
}

// `column` must exist. The order matters: the old columns to the right go before a new one is
// opened, since openColumnFor appends at the end. With no row or several selected, none is opened.
void ColumnViewController::userSelectionChanged(int column)
{
    // The user went elsewhere while a restored path was still being read.
    m_pendingNames.clear();
    m_pendingUrls.clear();
    removeColumnsAfter(column);
    const Column &shown = m_columns[size_t(column)];
    const QList<int> rows = selectedRows(*shown.list->selectionModel());
    if (rows.size() == 1) {
        const FileItem &item = shown.model->items()[rows.first()];
        if (item.isFolder)
            openColumnFor(item);
    }
    runSelectionHandler();
}

void ColumnViewController::runSelectionHandler()
{
    FileContentHost *const host = this->host();
    if (host == nullptr)
        return;
    const QList<FileItem> selection = selectedItems();
    const int column = selectedColumn();
    // The folder reported is the one whose items are being looked at: /a/b when the folder /a/b is
    // selected, and also when the file /a/b/c.txt in it is. Without a selection it is the shown
    // folder.
    if (selection.size() == 1 && selection.first().isFolder)
        host->setColumnFolder(selection.first().url());
    else if (column >= 0)
        host->setColumnFolder(m_columns[size_t(column)].folder);
    else if (m_root)
        host->setColumnFolder(*m_root);
    host->selectionDidChange();
}

void ColumnViewController::showFolderChildren(const QUrl &folder, const QList<FileItem> &children)
{
    for (Column &column : m_columns) {
        // The URLs are compared as they are, without standardising, so `folder` has to equal the
        // URL the column was opened with.
        if (column.isLoading && column.folder == folder) {
            column.model->setItems(children);
            // Cleared before the walk goes on, because continueWalk stops at a last column that is
            // still loading. The walk may add columns, so the loop over them must end right after
            // it.
            column.isLoading = false;
            if (!m_pendingNames.isEmpty() && &column == &m_columns.back())
                continueWalk();
            return;
        }
    }
    // A column showing rows already takes its folder's rows anew (listed again, or
    // changed more than its rows could follow). When no row that stays moves, they are
    // taken as the rows that went, came and changed, where they stand; otherwise its
    // selection is found again by URL, and a selected folder that went takes the
    // columns right of it along.
    for (size_t at = 1; at < m_columns.size(); ++at) {
        const Column &column = m_columns[at];
        if (column.folder != folder)
            continue;
        if (const RowDiff diff = rowDiff(column.model->items(), children); diff.moved.isEmpty()) {
            // The same rows again: selection, columns and host are left alone.
            if (diff.isEmpty())
                return;
            const RowChanges changes = rowChangesOf(diff, children);
            if (changeFolderChildren(folder, children, changes))
                return;
        }
        // Gathered by URL before setItems, after which the old row numbers no longer name the same
        // items.
        QSet<QUrl> selected;
        for (const QList<FileItem> selectedNow = selectedItemsOf(*column.list, *column.model);
             const FileItem &item : selectedNow)
            selected.insert(item.url());
        column.model->setItems(children);
        const QList<int> rows = rowsFor(*column.model, selected);
        selectRows(int(at), rows);
        // Fewer rows than URLs means that a selected item went. If all were found, the columns to
        // the right still belong to the selection and stay.
        if (rows.size() != selected.size())
            userSelectionChanged(int(at));
        return;
    }
}

bool ColumnViewController::changeFolderChildren(const QUrl &folder,
                                                const QList<FileItem> &children,
                                                const RowChanges &changes)
{
    // The first column is the pane's own folder, whose rows come through changeItems.
    for (size_t at = 1; at < m_columns.size(); ++at) {
        const Column &column = m_columns[at];
        if (column.isLoading || column.folder != folder)
            continue;
        // A selected row that moves (a file written anew, in date order) goes and comes:
        // it is selected again where it comes.
        QSet<QUrl> moving;
        const QItemSelectionModel &selection = *column.list->selectionModel();
        // Read before the model changes, as the removed runs count in the old rows while the
        // inserted ones further down count in the new.
        for (const RowRun &run : changes.removed) {
            for (qsizetype row = run.first;
                 row < run.first + run.count && row < column.model->items().size(); ++row) {
                if (selection.isRowSelected(int(row)))
                    moving.insert(column.model->items()[row].url());
            }
        }
        bool selectionLost = false;
        if (!changeModelItems(*column.list, *column.model, children, changes, selectionLost))
            return false;
        if (selectionLost && !moving.isEmpty()) {
            // Starts from the rows still selected, so that those stay selected beside the ones
            // that came back. If the selected row 3 goes and its URL comes in at row 0, `rows`
            // gains 0, found equals moving.size() and the columns to the right stay; with one of
            // two back, the selection still counts as lost.
            QList<int> rows = selectedRows(selection);
            qsizetype found = 0;
            for (const InsertedRows &run : changes.inserted) {
                for (qsizetype k = 0; k < run.items.size(); ++k) {
                    if (moving.contains(run.items[k].url())) {
                        rows.append(int(run.first + k));
                        ++found;
                    }
                }
            }
            if (found > 0)
                selectRows(int(at), rows);
            selectionLost = found < moving.size();
        }
        // A selected folder that went takes the columns right of it along.
        if (selectionLost)
            userSelectionChanged(int(at));
        return true;
    }
    return false;
}

void ColumnViewController::selectAllItems()
{
    // In the column being looked at: the one with the keyboard, else the selected one.
    int column = selectedColumn();
    for (int at = 0; at < columnCount(); ++at) {
        if (m_columns[size_t(at)].list->hasFocus())
            column = at;
    }
    if (column < 0)
        column = 0;
    if (column >= columnCount())
        return;
    const Column &shown = m_columns[size_t(column)];
    const int rows = shown.model->rowCount();
    // An empty column changes nothing: selections and columns elsewhere stay as they are.
    if (rows == 0)
        return;
    removeColumnsAfter(column);
    selectAllRows(*shown.list);
    runSelectionHandler();
}

void ColumnViewController::beginRename(const QUrl &url)
{
    // The leftmost column that has an item for the URL wins; if none has, nothing happens.
    for (const Column &column : m_columns) {
        if (const FileItem *item = column.model->itemAt(column.model->rowForUrl(url))) {
            promptRename(*item);
            return;
        }
    }
}

void ColumnViewController::setIconSize(double size)
{
    m_iconSize = size;
    static_cast<ColumnCellDelegate *>(m_delegate)->iconSize = size;
    // Uniform row heights are measured once; laying out again measures anew.
    for (const Column &column : m_columns)
        column.list->doItemsLayout();
}

// The list with the keyboard comes first, then the rightmost one with a selection, then the first
// column.
QWidget *ColumnViewController::focusView() const
{
    const int column = selectedColumn();
    for (const Column &shown : m_columns) {
        if (shown.list->hasFocus())
            return shown.list;
    }
    if (column >= 0)
        return m_columns[size_t(column)].list;
    return m_columns.empty() ? nullptr : m_columns.front().list;
}

void ColumnViewController::openSelection() { openItems(selectedItems()); }

void ColumnViewController::openSelectedFiles()
{
    QList<FileItem> files;
    for (const QList<FileItem> selectedNow = selectedItems(); const FileItem &item : selectedNow) {
        if (!item.isFolder)
            files.append(item);
    }
    // A folder's items already show in the next column.
    openItems(files);
}

QMenu *ColumnViewController::contextMenuAt(FileCollectionView &list, const QPoint &pos)
{
    const int column = indexOf(list);
    const QModelIndex index = list.indexAt(pos);
    // A click on an unselected row selects it with all that follows from it, such as opening a
    // folder's column. A row already selected keeps the whole selection, so a menu can be opened
    // for several items.
    if (column >= 0 && index.isValid() && !list.selectionModel()->isSelected(index)) {
        selectRows(column, {index.row()});
        userSelectionChanged(column);
    }
    // Beside the rows the menu is asked for without items, though the selection stays.
    return contextMenuFor(index.isValid() ? selectedItems() : QList<FileItem>());
}

void ColumnViewController::typeSelect(FileCollectionView &list, const QString &prefix)
{
    const int column = indexOf(list);
    // Without a match the selection and the columns stay as they were.
    const int row = column >= 0 ? typeSelectRow(*m_columns[size_t(column)].model, prefix) : -1;
    if (column < 0 || row < 0)
        return;
    selectRows(column, {row});
    userSelectionChanged(column);
}

bool ColumnViewController::moveToNeighbour(FileCollectionView &list, bool toTheRight)
{
    const int column = indexOf(list);
    if (column < 0)
        return false;
    if (toTheRight) {
        if (column + 1 >= columnCount())
            return false;
        const Column &next = m_columns[size_t(column) + 1];
        // An empty folder, or one whose rows are still being read, has no row to go to, so the
        // keyboard stays where it is.
        if (next.model->rowCount() == 0)
            return false;
        next.list->setFocus(Qt::OtherFocusReason);
        // A selection already there is kept. Otherwise the first row is taken, and if it is a
        // folder, userSelectionChanged opens its column; `next` is not used after that, since
        // m_columns may have changed.
        if (!next.list->selectionModel()->hasSelection()) {
            selectRows(column + 1, {0});
            userSelectionChanged(column + 1);
        }
        return true;
    }
    if (column == 0)
        return false;
    // Back to the folder: its items stay in view, none of them selected.
    selectRows(column, {});
    removeColumnsAfter(column);
    // The folder stays selected in the column to the left, so runSelectionHandler now reports that
    // folder as the selection.
    m_columns[size_t(column) - 1].list->setFocus(Qt::OtherFocusReason);
    runSelectionHandler();
    return true;
}

// A folder under the pointer takes the drop itself; over a file or beside the rows it goes to the
// folder the column shows. A list without a column gives an empty URL.
QUrl ColumnViewController::dropTargetAt(const FileCollectionView &list, const QPoint &pos) const
{
    const int column = indexOf(list);
    if (column < 0)
        return {};
    const Column &shown = m_columns[size_t(column)];
    const FileItem *item = shown.model->itemAt(list.indexAt(pos).row());
    if (item != nullptr && item->isFolder)
        return item->url();
    return shown.folder;
}

} // namespace Vorel
