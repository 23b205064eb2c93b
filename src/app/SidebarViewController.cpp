/*
 * Shows the sidebar tree, turns the user's clicks, keys, drops and menu choices into calls on the
 * delegate and services, and highlights the row of the folder the window shows. A user's choice
 * runs from the view's event handlers through reportChoice to chooseItem. The window's own
 * selections go through syncSelection or syncTrashSelection, and are not reported back. Changes to
 * favourites, servers or volumes lead to rebuild, which replaces the model's sections, expands
 * them and then repeats the last sync. During a drag, file facts are read by a worker and cached
 * in the view, so an early verdict may rest on unknowns.
 */
#include "app/SidebarViewController.h"

#include "browser/FinderCommands.h"
#include "desktop/Volumes.h"
#include "guimodel/CommandIconCache.h"
#include "guimodel/CommandIconEngine.h"
#include "guimodel/ExternalApps.h"
#include "model/Favorites.h"
#include "model/Settings.h"
#include "operations/TransferEntry.h"
#include "platform/FileOperations.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "remote/PasswordKeychain.h"
#include "remote/ServerStore.h"
#include "views/DropRules.h"
#include "widgets/ErrorAlert.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Logical pixels, shared by the painting, the hit test and the image request, so that the drawn
// button and the clickable area stay the same.
constexpr int ejectSize = 16;
constexpr int ejectMargin = 4;

// QRect::right() is the last pixel inside the row, hence the + 1. For a row at 0,0 of 200 by 24,
// right is 199 and the centre is y 11, so the button starts at 180,4 and covers x 180 to 195,
// leaving 4 pixels free on the right, above and below.
QRect ejectRect(const QRect &row)
{
    return QRect(row.right() - ejectMargin - ejectSize + 1, row.center().y() - ejectSize / 2 + 1,
                 ejectSize, ejectSize);
}

// Headers as small captions, tag rows with a dot in the tag colour, and the eject
// button drawn and hit-tested here: no widget per row.
class SidebarRowPainter final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Rows are at least 24 pixels high, which leaves room for the 16 pixel eject button.
        // Taller fonts or icons still get the height the base class asks for.
        size.setHeight(std::max(size.height(), 24));
        return size;
    }

    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const auto kind = SidebarItem::Kind(index.data(SidebarModel::KindRole).toInt());
        if (kind == SidebarItem::Kind::Header) {
            // Headers are drawn by hand and return early, so they get no selection or hover panel.
            // The save and restore keep the small bold font and the disabled colour from leaking
            // into the rows painted next.
            painter->save();
            QFont font = option.font;
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 0.85);
            painter->setFont(font);
            painter->setPen(option.palette.color(QPalette::Disabled, QPalette::Text));
            painter->drawText(option.rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        QStyleOptionViewItem rowOption = option;
        const bool ejectable = index.data(SidebarModel::EjectableRole).toBool();
        if (ejectable) {
            // The highlight spans the row; the title stops short of the button.
            QStyleOptionViewItem full = option;
            initStyleOption(&full, index);
            const QWidget *widget = option.widget;
            QStyle *style = widget ? widget->style() : QApplication::style();
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &full, painter, widget);
            // Shortening the rectangle makes a long title elide before the button. With the button
            // at x 180, the row's content ends at 176.
            rowOption.rect.setRight(ejectRect(option.rect).left() - 4);
        }
        const QVariant dot = index.data(SidebarModel::TagColorRole);
        if (dot.isValid()) {
            // The dot takes the place of the icon.
            QPixmap pixmap(option.decorationSize * painter->device()->devicePixelRatioF());
            // With the ratio set, the painter below works in logical units while the pixmap holds
            // device pixels, so the dot stays sharp on a scaled screen.
            pixmap.setDevicePixelRatio(painter->device()->devicePixelRatioF());
            pixmap.fill(Qt::transparent);
            QPainter dotPainter(&pixmap);
            dotPainter.setRenderHint(QPainter::Antialiasing);
            dotPainter.setPen(Qt::NoPen);
            dotPainter.setBrush(dot.value<QColor>());
            const QSizeF size = option.decorationSize;
            // For a 16 by 16 decoration the dot is 9.92 wide and starts 3.04 in from each edge.
            const qreal diameter = std::min(size.width(), size.height()) * 0.62;
            dotPainter.drawEllipse(QRectF((size.width() - diameter) / 2,
                                          (size.height() - diameter) / 2, diameter, diameter));
            // Painting has to end before the pixmap is copied into an icon.
            dotPainter.end();
            rowOption.features |= QStyleOptionViewItem::HasDecoration;
            rowOption.icon = QIcon(pixmap);
            initStyleOption(&rowOption, index);
            // initStyleOption fills the option from the index and can replace the icon with the
            // row's own decoration, so the dot is put back after it.
            rowOption.icon = QIcon(pixmap);
            rowOption.features |= QStyleOptionViewItem::HasDecoration;
            const QWidget *widget = option.widget;
            QStyle *style = widget ? widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &rowOption, painter, widget);
        } else {
            QStyledItemDelegate::paint(painter, rowOption, index);
        }
        // Drawn last, so that neither the full-width panel nor the row's content covers the
        // button.
        if (ejectable) {
            const QIcon icon = asyncIconImage(Icon::Eject);
            icon.paint(painter, ejectRect(option.rect));
        }
    }
};

// The device of a path, read in the background.
std::optional<dev_t> deviceOfPath(const QByteArray &path)
{
    // stat follows symbolic links, so a link yields the device of its target. A path that cannot
    // be read yields no device, which the drop code treats as unknown.
    struct stat info;
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

} // namespace

// The tree view of the sidebar: drags and drops mapped to the model's gaps and rows,
// the eject button's clicks, and the context menu.
class SidebarTreeView final : public QTreeView
{
public:
    explicit SidebarTreeView(SidebarViewController &controller)
        : m_controller(controller)
    {
        setObjectName(u"sidebar"_s);
        setAccessibleName(tr("Sidebar"));
        setHeaderHidden(true);
        setRootIsDecorated(false);
        setIndentation(6);
        setFrameShape(QFrame::NoFrame);
        setIconSize(QSize(16, 16));
        setUniformRowHeights(false);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::CopyAction);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The delegate is a child of the view, which does not take ownership through
        // setItemDelegate itself.
        setItemDelegate(new SidebarRowPainter(this));
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        // The rows' images arrive from a worker.
        connect(&CommandIconCache::shared(), &CommandIconCache::imagesRead, viewport(),
                qOverload<>(&QWidget::update));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        // A press on the eject button returns before the base class sees it, so it neither selects
        // the row, which would navigate to the volume, nor starts a drag.
        if (event->button() == Qt::LeftButton && index.isValid()
            && index.data(SidebarModel::EjectableRole).toBool()
            && ejectRect(visualRect(index)).contains(event->position().toPoint())) {
            m_controller.eject(m_controller.model().itemAt(index));
            event->accept();
            return;
        }
        // The selection is noted before the base class changes it. reportChoice compares the two,
        // so pressing the row that is already selected chooses nothing.
        const QModelIndexList before = selectedIndexes();
        QTreeView::mousePressEvent(event);
        reportChoice(before);
    }

    // The arrows, type-ahead and the other moving keys move the focus among the rows
    // and choose nothing: reaching the sidebar with the keyboard and walking its rows
    // leaves the pane where it is. Return, Enter or Space chooses the row in focus.
    void keyPressEvent(QKeyEvent *event) override
    {
        const QModelIndex current = currentIndex();
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Enter on the numeric keypad arrives with KeypadModifier, so it is let through as if
            // no modifier were held. Other combinations, such as Ctrl+Space, fall to the general
            // path below, where a selection change is undone.
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                if (current.isValid() && (current.flags() & Qt::ItemIsSelectable)) {
                    const QModelIndexList before = selectedIndexes();
                    selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
                    reportChoice(before);
                }
                // Accepted even when the focus is on a header or nowhere, so that the key does not
                // travel on to a parent widget.
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
        // The base class moves focus and selection together. The old selection is restored first,
        // then the new current index is set with NoUpdate, which leaves the selection alone. From
        // selected row 1, Down thus leaves row 1 highlighted and the focus on the row below it. An
        // empty earlier selection is restored as empty.
        const QItemSelection before = selectionModel()->selection();
        QTreeView::keyPressEvent(event);
        if (selectionModel()->selection() != before) {
            const QModelIndex moved = currentIndex();
            selectionModel()->select(before, QItemSelectionModel::ClearAndSelect);
            selectionModel()->setCurrentIndex(moved, QItemSelectionModel::NoUpdate);
        }
    }

    // Only what the user selects is a choice: the rows the window selects to show where
    // its pane is, and those a rebuild drops, are not, so nothing the window does comes
    // back to it as a navigation.
    void reportChoice(const QModelIndexList &before)
    {
        // Selection signals are not used for this: the callers pass the selection from before the
        // user's action, and an emptied or unchanged one is dropped. A server row can be chosen
        // repeatedly because chooseItem clears its selection afterwards.
        const QModelIndexList now = selectedIndexes();
        if (!now.isEmpty() && now != before)
            m_controller.chooseItem(m_controller.model().itemAt(now.first()));
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const SidebarItem *item = m_controller.model().itemAt(indexAt(event->pos()));
        if (!item || item->kind == SidebarItem::Kind::Header)
            return;
        QMenu *menu = m_controller.menuForItem(item, this);
        // popup returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // Both caches last for one drag: what was learned about paths may no longer hold at the
        // next.
        m_folders.clear();
        m_devices.clear();
        // Rows of this sidebar are folders; for anything else ask in the background.
        const QList<QUrl> dragged = readFileUrls(event->mimeData());
        if (event->source() == this) {
            m_folders = dragged;
        } else {
            for (const QUrl &url : dragged) {
                const QByteArray path = localPathBytes(url);
                IoExecutor::shared().run(
                    IoExecutor::Lane::Metadata, this,
                    [path](const IoExecutor::Token &) {
                        // A path whose kind cannot be read counts as not being a folder.
                        return isFolder(path, Links::Followed).value_or(false);
                    },
                    [this, url](bool isFolder) {
                        if (isFolder && !m_folders.contains(url))
                            m_folders.append(url);
                    });
            }
        }
        QTreeView::dragEnterEvent(event);
        // Accepted whatever the data is, because a widget that refuses the enter event gets no
        // move events. The real answer is given for each position in dragMoveEvent.
        event->acceptProposedAction();
    }

    void dragMoveEvent(QDragMoveEvent *event) override
    {
        m_context.modifiers = event->modifiers();
        QTreeView::dragMoveEvent(event); // places the drop indicator
        // Has to follow the base call, which works out the indicator position that dropPlace
        // reads. The verdict below then replaces whatever the base class decided about the event.
        const auto [row, parent] = dropPlace(event->position().toPoint());
        // Built anew on each move, since a worker may have answered in between. An answer that
        // arrives while the pointer rests takes effect at the next move or at the drop.
        m_context = contextFor(event->mimeData(), parent);
        m_context.modifiers = event->modifiers();
        const Qt::DropAction action =
            m_controller.model().validateDrop(event->mimeData(), row, parent, m_context);
        if (action == Qt::IgnoreAction) {
            event->ignore();
            return;
        }
        event->setDropAction(action);
        event->accept();
    }

    void dropEvent(QDropEvent *event) override
    {
        // The base dropEvent is not called, so the model's acceptDrop is the single place where
        // the drop is carried out. The verdict is asked for again because the modifiers or the
        // known devices may differ from those of the last move.
        const auto [row, parent] = dropPlace(event->position().toPoint());
        SidebarDropContext context = contextFor(event->mimeData(), parent);
        context.modifiers = event->modifiers();
        const Qt::DropAction action =
            m_controller.model().validateDrop(event->mimeData(), row, parent, context);
        // Ends the drag state of the view, which the base class would otherwise do: scrolling
        // stops, the state returns to idle and the indicator is painted away. Done before the
        // verdict is looked at, so that a refused drop is tidied up too.
        stopAutoScroll();
        setState(NoState);
        viewport()->update();
        if (action == Qt::IgnoreAction
            || !m_controller.model().acceptDrop(event->mimeData(), row, parent, context)) {
            event->ignore();
            return;
        }
        // The transfer or the favourites list takes it from here: the drag source
        // must not remove anything itself.
        event->setDropAction(action == Qt::MoveAction && !parent.parent().isValid() ? Qt::LinkAction
                                                                                    : action);
        event->accept();
    }

    void startDrag(Qt::DropActions) override
    {
        // Offered to destinations in the application as copy, move or link; the
        // sidebar never removes its row for a move.
        const QModelIndexList indexes = selectedIndexes();
        QMimeData *data = model()->mimeData(indexes);
        if (!data)
            return;
        // The drag takes ownership of the mime data. The result of exec is ignored, unlike in the
        // base class, which removes the dragged rows after a move.
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        drag->setPixmap(indexes.first().data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16));
        // layers: nested loop — a drag runs its own loop until the drop
        drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    }

private:
    // Qt's above, below and on-item drops as a gap in a section or a row.
    std::pair<int, QModelIndex> dropPlace(const QPoint &at) const
    {
        // A drop below row 2 of a section gives 3 and the section's header, the gap before row 3.
        // A drop on row 2 gives -1 and that row. Empty space gives -1 and an invalid index.
        const QModelIndex index = indexAt(at);
        if (!index.isValid())
            return {-1, QModelIndex()};
        switch (dropIndicatorPosition()) {
        case AboveItem:
            return {index.row(), index.parent()};
        case BelowItem:
            return {index.row() + 1, index.parent()};
        case OnItem:
            return {-1, index};
        case OnViewport:
            break;
        }
        return {-1, QModelIndex()};
    }

    // Leaves the modifiers for the caller to fill in. Only the first dragged URL is compared with
    // the target, and sameVolume stays unset until both devices are known. A target without a URL
    // starts no lookup.
    SidebarDropContext contextFor(const QMimeData *data, const QModelIndex &target)
    {
        SidebarDropContext context;
        context.folders = m_folders;
        const QVariant url = target.data(SidebarModel::UrlRole);
        const QList<QUrl> dragged = readFileUrls(data);
        if (url.isValid() && !dragged.isEmpty()) {
            const auto from = device(localPathBytes(dragged.first()));
            const auto to = device(localPathBytes(url.toUrl()));
            if (from && to)
                context.sameVolume = *from == *to;
        }
        return context;
    }

    // No stat per mouse move: each path is read once per drag, in the background;
    // until it is known the drop copies.
    std::optional<dev_t> device(const QByteArray &path)
    {
        if (const auto known = m_devices.constFind(path); known != m_devices.cend())
            return *known;
        // The empty entry marks the path as asked for, so further mouse moves do not queue the
        // same read. After a failed read it stays empty, and the path is not tried again in this
        // drag.
        m_devices.insert(path, std::nullopt);
        IoExecutor::shared().run(
            IoExecutor::Lane::Metadata, this,
            [path](const IoExecutor::Token &) { return deviceOfPath(path); },
            [this, path](std::optional<dev_t> device) {
                // A path no longer in the table belongs to an earlier drag, whose late answer is
                // dropped.
                if (device && m_devices.contains(path))
                    m_devices.insert(path, device);
            });
        return std::nullopt;
    }

    SidebarViewController &m_controller;
    // The context of the latest drag move; dropEvent builds its own.
    SidebarDropContext m_context;
    // Dragged URLs known to be folders. A drag from this sidebar fills it at once, any other drag
    // as the worker's answers arrive.
    QList<QUrl> m_folders;
    // A missing path has not been asked for, an empty value is pending or failed, and a set value
    // is the device.
    QHash<QByteArray, std::optional<dev_t>> m_devices;
};

SidebarViewController::SidebarViewController(SidebarDelegate &delegate, SidebarServices services)
    : m_delegate(delegate)
    , m_services(std::move(services))
    , m_model(new SidebarModel(
          *m_services.settings,
          [this](const QList<QUrl> &sources, const QUrl &folder, TransferKind kind) {
              m_delegate.transferIntoFolder(sources, folder, kind);
          },
          this))
    , m_view(new SidebarTreeView(*this))
{
    Q_ASSERT(m_services.settings);
    m_view->setModel(m_model);
    // Other settings do not affect the rows, so only the favourites key causes a rebuild. The
    // methods that edit favourites or servers rely on these connections instead of rebuilding
    // themselves.
    connect(m_services.settings, &Settings::changed, this, [this](const QString &key) {
        if (key == SettingsKey::favorites)
            rebuild();
    });
    if (m_services.servers)
        connect(m_services.servers, &ServerStore::changed, this, &SidebarViewController::rebuild);
    if (m_services.volumes)
        connect(m_services.volumes, &VolumeMonitor::changed, this, &SidebarViewController::rebuild);
    // Fills the tree for the first time; the connections above only cover later changes.
    rebuild();
}

SidebarViewController::~SidebarViewController()
{
    // A view the window never took in is this controller's to end.
    if (m_view && m_view->parent() == nullptr)
        delete m_view.data();
}

QWidget *SidebarViewController::widget() { return m_view; }

QTreeView *SidebarViewController::view() const { return m_view; }

void SidebarViewController::rebuild()
{
    const QList<RemoteServer> servers =
        m_services.servers ? m_services.servers->load() : QList<RemoteServer>();
    // A volumeList function takes precedence over the volume monitor. With neither, the sidebar
    // has no volumes.
    const QList<Volume> volumes = m_services.volumeList ? m_services.volumeList()
                                  : m_services.volumes  ? m_services.volumes->volumes()
                                                        : QList<Volume>();
    m_model->setSections(
        buildSidebarSections(loadFavorites(*m_services.settings), volumes, servers));
    if (m_view) {
        // Expansion has to come before the sync at the end, because both sync methods highlight a
        // row only when its section is expanded.
        m_view->expandAll();
        requestRowImages();
    }
    // The volume table arrives after the window is shown: a rebuild keeps the row of
    // the pane's folder highlighted rather than dropping it until the next navigation.
    if (m_syncsTrash)
        syncTrashSelection();
    else if (m_syncedFolder)
        syncSelection(*m_syncedFolder);
}

void SidebarViewController::requestRowImages()
{
    // Asked for before the rows are first painted, so that a window being made has them
    // read while it is laid out and shown.
    QList<Icon> icons;
    bool isEjectable = false;
    for (const SidebarItemPtr &section : m_model->sections()) {
        for (const SidebarItemPtr &item : section->children) {
            // Rows with a tag colour are painted with a dot and need no image. A row without an
            // icon of its own asks for the folder image.
            if (!item->tagColor)
                icons.append(item->icon.value_or(Icon::Folder));
            isEjectable = isEjectable || item->isEjectable;
        }
    }
    const qreal ratio = m_view->devicePixelRatioF();
    // The cache is asked in device pixels: 16 logical pixels at a ratio of 1.5 make 24.
    CommandIconCache::shared().request(icons, qRound(m_view->iconSize().width() * ratio));
    if (isEjectable)
        CommandIconCache::shared().request({Icon::Eject}, qRound(ejectSize * ratio));
}

void SidebarViewController::syncSelection(const QUrl &folder)
{
    if (!m_view)
        return;
    // Remembered even when no row matches, so that a later rebuild can highlight the folder once
    // its row appears. This and m_syncsTrash exclude each other: each sync method sets one and
    // resets the other.
    m_syncedFolder = folder;
    m_syncsTrash = false;
    const QModelIndex index = m_model->indexForFolder(folder);
    if (index.isValid() && m_view->isExpanded(index.parent())) {
        m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        // Without a visible row for the folder, both highlight and focus are cleared, so that the
        // row of the previous folder does not stay marked.
        m_view->selectionModel()->clearSelection();
        m_view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

void SidebarViewController::syncTrashSelection()
{
    if (!m_view)
        return;
    m_syncedFolder.reset();
    m_syncsTrash = true;
    QModelIndex found;
    // The trash row is found by its kind, not by a folder. The inner break leaves only the inner
    // loop; the isValid test in the condition ends the outer one.
    for (int section = 0; section < m_model->rowCount() && !found.isValid(); ++section) {
        const QModelIndex header = m_model->index(section, 0);
        for (int row = 0; row < m_model->rowCount(header); ++row) {
            const QModelIndex index = m_model->index(row, 0, header);
            if (const SidebarItem *item = m_model->itemAt(index);
                item && item->kind == SidebarItem::Kind::Trash) {
                found = index;
                break;
            }
        }
    }
    if (found.isValid() && m_view->isExpanded(found.parent()))
        m_view->selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
    else
        m_view->selectionModel()->clearSelection();
}

void SidebarViewController::chooseItem(const SidebarItem *item)
{
    if (!item)
        return;
    // The order of the tests matters: server, trash and smart rows are settled by what they are,
    // and only what remains is opened by its URL.
    if (item->kind == SidebarItem::Kind::Server) {
        connectServer(item);
        // A server row never stays selected.
        QTimer::singleShot(0, this, [this] {
            if (m_view)
                m_view->selectionModel()->clearSelection();
        });
        return;
    }
    if (item->kind == SidebarItem::Kind::Trash) {
        m_delegate.showTrash();
        return;
    }
    if (item->smart) {
        // Where smart views are not shown, the choice does nothing; it does not fall through to
        // the URL.
        if (m_services.showsSmartViews)
            m_delegate.showSmartView(*item->smart);
        return;
    }
    if (item->url)
        m_delegate.openSidebarLocation(*item->url);
}

QMenu *SidebarViewController::menuForItem(const SidebarItem *item, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (!item || item->kind == SidebarItem::Kind::Header)
        return menu;
    // The actions hold the item itself: a rebuild while the menu is open drops the tree.
    const SidebarItemPtr held = [&]() -> SidebarItemPtr {
        for (const SidebarItemPtr &section : m_model->sections()) {
            for (const SidebarItemPtr &row : section->children) {
                if (row.get() == item)
                    return row;
            }
        }
        return std::make_shared<SidebarItem>(*item);
    }();
    if (item->kind == SidebarItem::Kind::Trash) {
        menu->addAction(tr("Open"), this, [this, held] { chooseItem(held.get()); });
        return menu;
    }
    if (item->kind == SidebarItem::Kind::Server) {
        menu->addAction(tr("Connect"), this, [this, held] { connectServer(held.get()); });
        menu->addAction(tr("Remove Server"), this, [this, held] { removeServer(held.get()); });
        return menu;
    }
    menu->addAction(tr("Open in New Tab"), this, [this, held] { openInNewTab(held.get()); });
    menu->addAction(tr("Show in File Manager"), this,
                    [this, held] { showInFileManager(held.get()); });
    if (item->kind == SidebarItem::Kind::Favorite) {
        menu->addSeparator();
        menu->addAction(tr("Remove from Sidebar"), this,
                        [this, held] { removeFavorite(held.get()); });
    }
    if (item->isEjectable) {
        menu->addSeparator();
        menu->addAction(tr("Eject \u201c%1\u201d").arg(item->title), this,
                        [this, held] { eject(held.get()); });
    }
    return menu;
}

void SidebarViewController::connectServer(const SidebarItem *item)
{
    if (item && item->server && m_services.connectToSavedServer)
        m_services.connectToSavedServer(*item->server);
}

void SidebarViewController::removeServer(const SidebarItem *item)
{
    if (!item || !item->server || !m_services.servers)
        return;
    if (m_services.keychain) {
        // Removes the record now (every sidebar rebuilds), and the keyring secret only
        // when no server left in the list shares it.
        m_services.keychain->remove(*item->server, *m_services.servers);
    } else {
        // Without a keychain there is only the record to remove.
        m_services.servers->removeServer(*item->server);
    }
}

void SidebarViewController::removeFavorite(const SidebarItem *item)
{
    if (item && item->url)
        Vorel::removeFavorite(*m_services.settings, *item->url);
}

void SidebarViewController::openInNewTab(const SidebarItem *item)
{
    if (item && item->url)
        m_delegate.openLocationInNewTab(*item->url);
}

void SidebarViewController::showInFileManager(const SidebarItem *item)
{
    if (item && item->url)
        runOpenCommand({*item->url});
}

void SidebarViewController::eject(const SidebarItem *item)
{
    if (!item || !item->volume || !item->url)
        return;
    // Nothing of this program may hold the volume busy: every pane showing a folder on
    // it goes home first.
    movePanesOffVolume(*item->url);
    // Copied because the background job can outlive the item, which a rebuild may drop.
    const Volume volume = *item->volume;
    const QString title = item->title;
    // A supplied ejectVolume function replaces the built-in eject entirely, including its error
    // alert.
    if (m_services.ejectVolume) {
        m_services.ejectVolume(volume, title);
        return;
    }
    // The job is tied to the application, not to this controller, and captures nothing of it. A
    // failure is therefore still reported after the sidebar's window has closed, in an alert
    // without a parent.
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, qApp,
        [volume, title](const IoExecutor::Token &) { return Volumes::ejectVolume(volume, title); },
        [](Result<void> ejected) {
            if (!ejected)
                showErrorAlert(ejected.error(), nullptr);
        });
}

} // namespace Vorel
