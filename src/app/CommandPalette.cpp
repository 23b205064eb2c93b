/*
 * Shows a floating search field over a browser window and runs the place or menu command picked
 * from its list. showOver() collects the entries afresh, then filterEntries() scores their titles
 * against the typed text and fills the list; the field keeps the keyboard while eventFilter()
 * turns its keys into moves, runs and dismissal. Questions to the disk go to a worker, and their
 * answers come back through generation counters that discard outdated ones. The list's rows and
 * m_shown must stay in the same order, because a row number is what picks the entry to run.
 */
#include "app/CommandPalette.h"

#include "app/MainMenu.h"
#include "app/Places.h"
#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "desktop/Volumes.h"
#include "guimodel/Icon.h"
#include "model/Favorites.h"
#include "model/MenuText.h"
#include "model/RecentFolders.h"
#include "model/Settings.h"
#include "model/TextFolding.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/PlainToolTip.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <algorithm>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

constexpr int paletteWidth = 560;
constexpr int paletteHeight = 360;
constexpr int paletteTopOffset = 90;
// Applies while the field is empty, when places alone are listed; typed text is held to rowLimit
// instead.
constexpr int placeLimit = 12;
constexpr int rowLimit = 40;
constexpr int detailRole = Qt::UserRole + 1;

// Whole user-perceived characters, each in its composed form, so that a letter typed
// with a combining accent equals the same letter written precomposed.
QStringList graphemes(const QString &text)
{
    // Composing comes first, so "e" followed by a combining acute accent becomes the single
    // character "é" before the text is cut.
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, composed);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        characters.append(composed.mid(start, end - start));
        start = end;
    }
    return characters;
}

bool startsWithLetter(const QString &character)
{
    if (character.isEmpty())
        return false;
    // A letter outside the basic plane takes two QChars, so a surrogate pair is joined before the
    // test; half a pair would not count as a letter.
    const char32_t code = character.at(0).isHighSurrogate() && character.size() > 1
                              ? QChar::surrogateToUcs4(character.at(0), character.at(1))
                              : character.at(0).unicode();
    return QChar::isLetter(code);
}

// The menu's own rendering of a shortcut, as the desktop writes it ("Ctrl+Shift+N").
QString shortcutText(const QAction &item)
{
    return item.shortcut().toString(QKeySequence::NativeText);
}

// Walks the menus depth first, carrying the titles passed on the way in path. Separators and
// hidden items are left out, and so are commands that are disabled or have no object name.
void appendMenuEntries(const QList<QAction *> &actions,
                       const QStringList &path,
                       QList<CommandPalette::Entry> &into)
{
    for (QAction *item : actions) {
        if (item->isSeparator() || !item->isVisible())
            continue;
        if (QMenu *submenu = item->menu()) {
            // The recent folders are place entries already.
            if (submenu->objectName() == u"recentFolders")
                continue;
            // Without the menu bar's Alt+letter marks.
            const QString title =
                withoutAccessLetter(path.isEmpty() ? submenu->title() : item->text());
            appendMenuEntries(submenu->actions(), path + QStringList{title}, into);
            continue;
        }
        if (item->objectName().isEmpty() || !item->isEnabled())
            continue;
        CommandPalette::Entry entry;
        entry.kind = CommandPalette::Entry::Kind::Command;
        entry.title = withoutAccessLetter(item->text());
        entry.image = item->icon();
        QStringList shownPath = path;
        // The top menu's title is dropped once a submenu says more: File, Open With gives "Open
        // With", while an item directly in File keeps "File".
        if (shownPath.size() >= 2)
            shownPath.removeFirst();
        entry.detail = shownPath.join(u" \u203a "_s);
        if (const QString keys = shortcutText(*item); !keys.isEmpty())
            entry.detail += u"   "_s + keys;
        // The action may be deleted between listing and running, as menus are refilled; the
        // guarded pointer then makes the entry do nothing.
        QPointer<QAction> guarded(item);
        entry.run = [guarded] {
            if (guarded)
                guarded->trigger();
        };
        into.append(entry);
    }
}

// Draws a row: icon, title, and the detail in small grey type at the right.
class EntryDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 32};
    }

    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        const QString detail = index.data(detailRole).toString();
        // With text and icon emptied, the style draws just the row's background and selection; the
        // contents are painted by hand over it.
        base.text.clear();
        base.icon = QIcon();
        QStyle *style = base.widget ? base.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);

        const QRect row = option.rect.adjusted(8, 0, -8, 0);
        QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        // The fallback keeps titles aligned with something to their left when an action has no
        // icon.
        if (icon.isNull())
            icon = iconImage(Icon::QuickOpen);
        const QRect iconRect(row.left(), row.center().y() - 9, 18, 18);
        icon.paint(painter, iconRect);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &palette = option.palette;
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        const QFontMetrics smallMetrics(small);
        const int textLeft = iconRect.right() + 8;
        const int available = row.right() - textLeft;
        // The detail gives way to the title first.
        const int titleWidth = option.fontMetrics.horizontalAdvance(index.data().toString());
        // A little slack: text given its exact measured width may still be elided.
        const int detailRoom = std::max(
            0, std::min(smallMetrics.horizontalAdvance(detail) + 6, available - titleWidth - 16));
        // Cut at the left, so the end survives: the last folders of a path, or a command's
        // shortcut.
        const QString shownDetail = smallMetrics.elidedText(detail, Qt::ElideLeft, detailRoom);
        const QRect detailRect(row.right() - detailRoom, row.top(), detailRoom, row.height());
        // With 400 pixels available, a title of 300 and a detail measuring 120, the detail gets
        // min(126, 84) = 84 and the title 400 - 84 - 8 = 308, enough to stay whole. A title of 390
        // leaves the detail no room.
        const QRect titleRect(textLeft, row.top(), available - detailRoom - 8, row.height());
        painter->save();
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideMiddle,
                                                        titleRect.width()));
        painter->setFont(small);
        painter->setPen(
            palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(detailRect, Qt::AlignRight | Qt::AlignVCenter, shownDetail);
        painter->restore();
    }
};

} // namespace

// Matches the query's characters in order, with gaps allowed, ignoring case and the query's
// spaces. Each one takes the first occurrence after the previous match, with no search for a
// better placing. Gives none when a character is missing, and 0 for a query that is empty or all
// spaces.
std::optional<int> paletteMatchScore(const QString &query, const QString &title)
{
    QString compact = query.toLower();
    compact.removeIf([](QChar c) { return c.isSpace(); });
    const QStringList wanted = graphemes(compact);
    const QStringList characters = graphemes(title.toLower());
    if (wanted.isEmpty())
        return 0;
    int sum = 0;
    qsizetype next = 0;
    qsizetype previous = -1;
    for (const QString &character : wanted) {
        qsizetype found = -1;
        for (qsizetype j = next; j < characters.size(); ++j) {
            if (characters.at(j) == character) {
                found = j;
                break;
            }
        }
        if (found < 0)
            return std::nullopt;
        // A character at the start of the title or after a non-letter earns 10, another 1. "nw" in
        // "New Window" earns 10 for the "n" and 1 for the "w" that ends "New", since that one
        // comes before the "w" of "Window".
        sum += (found == 0 || !startsWithLetter(characters.at(found - 1))) ? 10 : 1;
        // Runs are favoured: "new" in "New Window" scores 10 + 6 + 6 = 22.
        if (previous >= 0 && found == previous + 1)
            sum += 5;
        previous = found;
        next = found + 1;
    }
    // The length separates titles that matched equally well, the shorter one ahead. "new" gives
    // 2200 - 10 = 2190 for "New Window". A title under 100 characters can't lose a whole match
    // point this way.
    return sum * 100 - int(characters.size());
}

QList<CommandPalette::Entry> CommandPalette::menuCommandEntries(const QMenuBar &menuBar)
{
    QList<Entry> entries;
    appendMenuEntries(menuBar.actions(), {}, entries);
    return entries;
}

CommandPalette::CommandPalette(BrowserFrame &frame, Settings &settings)
    : QFrame(&frame)
    , m_frame(frame)
    , m_settings(settings)
    , m_field(new QLineEdit(this))
    , m_list(new QListWidget(this))
{
    setObjectName(u"commandPalette"_s);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // Rounded, with a shadow, as a floating panel would be.
    setStyleSheet(u"#commandPalette { border: 1px solid palette(mid); border-radius: 10px;"
                  " background: palette(window); }"_s);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
    resize(paletteWidth, paletteHeight);

    m_field->setObjectName(u"paletteField"_s);
    m_field->setPlaceholderText(tr("Go to a folder or run a command"));
    QFont large = m_field->font();
    large.setPointSizeF(16);
    m_field->setFont(large);
    m_field->setClearButtonEnabled(false);
    // The field holds the keyboard throughout, so the arrow, Return and Escape keys are caught
    // here on behalf of the list.
    m_field->installEventFilter(this);
    m_list->setObjectName(u"paletteList"_s);
    m_list->setItemDelegate(new EntryDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // A click on a row must not take the keyboard from the field, whose event filter handles the
    // keys.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 14, 6, 6);
    layout->setSpacing(10);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(8, 0, 8, 0);
    fieldRow->addWidget(m_field);
    layout->addLayout(fieldRow);
    layout->addWidget(m_list, 1);

    connect(m_field, &QLineEdit::textChanged, this, &CommandPalette::filterEntries);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CommandPalette::runSelectedEntry);
    // Hidden when the focus moves elsewhere, or the application is left.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // A null widget means that nothing has the focus now, which is no move to another widget;
        // leaving the application is handled by the next connection.
        if (isVisible() && now && !isAncestorOf(now) && now != this)
            dismiss();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive && isVisible())
            dismiss();
    });
    m_frame.installEventFilter(this); // follows the window's size
    hide();
}

CommandPalette &CommandPalette::showOver(BrowserFrame &frame, Settings &settings)
{
    // One palette serves each frame and is reused, so opening it again while it is visible refills
    // it instead of stacking a second one.
    auto *palette = frame.findChild<CommandPalette *>(QString(), Qt::FindDirectChildrenOnly);
    if (!palette)
        palette = new CommandPalette(frame, settings);
    // Noted only while hidden: on an open palette the focus widget would be its own field, and
    // dismiss() could not give the keyboard back to the window.
    if (!palette->isVisible())
        palette->m_focusBefore = QApplication::focusWidget();
    palette->collectEntries();
    {
        // Blocked so that clearing old text doesn't filter once by signal and again below. The
        // explicit call is needed anyway, as clearing an empty field emits nothing.
        const QSignalBlocker blocker(palette->m_field);
        palette->m_field->clear();
    }
    palette->filterEntries();
    palette->place();
    palette->show();
    palette->raise();
    palette->m_field->setFocus(Qt::PopupFocusReason);
    return *palette;
}

void CommandPalette::place()
{
    const int x = (m_frame.width() - width()) / 2;
    // Centred, 90 pixels down, and pulled up in a low window: a frame 1000 by 400 puts the palette
    // at x = 220, y = 40. In a frame smaller than the palette it stays at the top left edges
    // rather than going negative.
    move(std::max(0, x), std::min(paletteTopOffset, std::max(0, m_frame.height() - height())));
}

bool CommandPalette::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_frame && event->type() == QEvent::Resize) {
        place();
        // Not consumed, since the frame still has to handle its own resize.
        return false;
    }
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Down:
        moveSelection(1);
        return true;
    case Qt::Key_Up:
        moveSelection(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        runSelectedEntry();
        return true;
    case Qt::Key_Escape:
        dismiss();
        return true;
    default:
        // Other keys go on to the field as typing, and its textChanged signal then refilters the
        // list.
        return false;
    }
}

QList<CommandPalette::Entry> CommandPalette::placeEntries()
{
    // The order here is the order shown for an empty field, and it settles which copy of a
    // repeated folder is kept: favourites, recent folders, the Go menu's places, then volumes.
    QList<QUrl> urls = loadFavorites(m_settings);
    // As stored: whether each still exists is asked of its disk off the main thread
    // (`checkRecentFolders`), and the vanished ones leave the list when it answers.
    const QList<QUrl> recent = storedRecentFolders(m_settings);
    const qsizetype recentStart = urls.size();
    urls += recent;
    const qsizetype recentEnd = urls.size();
    for (const Place &place : goMenuPlaces())
        urls.append(place.url);
    for (const Volume &volume : VolumeMonitor::shared().volumes())
        urls.append(volume.url);

    // A folder that is also a favourite, a place or a volume stays whatever the check
    // says: only what the recent folders alone bring in may vanish.
    m_recentOnly.clear();
    // Paths are compared in standardized form. A folder that is both recent and a favourite lands
    // in both sets, and the subtraction below takes it out of the ones that may vanish.
    QSet<QByteArray> listedElsewhere;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        if (!urls[i].isLocalFile())
            continue;
        const QByteArray key = standardizedLocalPath(urls[i]);
        if (i >= recentStart && i < recentEnd)
            m_recentOnly.insert(key);
        else
            listedElsewhere.insert(key);
    }
    m_recentOnly.subtract(listedElsewhere);

    QList<Entry> entries;
    QSet<QByteArray> seen;
    const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    for (const QUrl &url : std::as_const(urls)) {
        if (!url.isLocalFile())
            continue;
        const QByteArray key = standardizedLocalPath(url);
        if (seen.contains(key))
            continue; // the first occurrence wins
        seen.insert(key);
        Entry entry;
        entry.kind = Entry::Kind::Place;
        entry.folderKey = key;
        entry.title = key == "/" ? tr("File System") : displayNameOrPath(url);
        entry.detail = pathWithTilde(displayPath(url));
        entry.image = folderIcon;
        QPointer<BrowserFrame> frame(&m_frame);
        // The menu is looked up when the entry runs, so the entry holds on to nothing but a
        // guarded pointer to the frame.
        entry.run = [frame, url] {
            if (frame)
                if (MainMenu *menu = MainMenu::of(*frame->menuBar()))
                    menu->perform(u"goToPlace"_s, url);
        };
        entries.append(entry);
    }
    return entries;
}

void CommandPalette::collectEntries()
{
    m_all = placeEntries();
    // Must follow placeEntries(), which fills the m_recentOnly set that is checked here.
    checkRecentFolders();
    if (MainMenu *menu = MainMenu::of(*m_frame.menuBar())) {
        menu->updateActions(); // enabled against the window as it is now
        m_all += menuCommandEntries(*m_frame.menuBar());
    }
}

void CommandPalette::checkRecentFolders()
{
    // Raised even when there is nothing to check, so that an answer still under way for an earlier
    // filling is dropped.
    const quint64 generation = ++m_recentGeneration;
    if (m_recentOnly.isEmpty())
        return;
    // A stored folder may sit on a mount that no longer answers: asked in the
    // background, as the Recent Folders menu does, while the list is already shown.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [folders = m_recentOnly](const IoExecutor::Token &token) {
            QSet<QByteArray> gone;
            for (const QByteArray &folder : folders) {
                // Folders not yet asked about stay out of the set and so count as present.
                if (token.isCancelled())
                    break;
                struct stat info;
                // Any failure of stat counts as gone, as does a path that is now a file. A
                // symbolic link to a folder is followed and kept.
                if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
                    gone.insert(folder);
            }
            return gone;
        },
        [this, generation](const QSet<QByteArray> &gone) {
            if (generation != m_recentGeneration)
                return; // the palette was filled again meanwhile
            dropVanishedFolders(gone);
        });
}

void CommandPalette::dropVanishedFolders(const QSet<QByteArray> &gone)
{
    if (gone.isEmpty())
        return;
    m_all.removeIf([&gone](const Entry &entry) {
        return entry.kind == Entry::Kind::Place && gone.contains(entry.folderKey);
    });
    // Filters by the text as it is now, which may have changed since the check began.
    filterEntries();
}

// Fills the list for the current text. Text starting with "/" or "~" is also looked up as a path:
// the first pass starts the lookup and lists the ordinary matches, and pathChecked() calls back
// here once the answer is stored, so the second pass can add the "Go to" entry.
void CommandPalette::filterEntries()
{
    const QString query = trimmedSpacesAndTabs(m_field->text());
    QList<Entry> candidates;
    if (query.startsWith(u'/') || query.startsWith(u'~')) {
        if (query == m_checkedQuery) {
            // Kinds are 0 for nothing usable there, 1 for a folder and 2 for anything else that
            // exists.
            if (m_checkedKind != 0) {
                Entry entry;
                entry.kind = Entry::Kind::Place;
                // The typed text is part of the title, so this entry passes the same scoring as
                // the others and needs no special case.
                entry.title = tr("Go to ") + query;
                entry.detail = tr("Path");
                const QUrl url = urlFromLocalPath(QFile::encodeName(m_checkedPath));
                const bool isFolder = m_checkedKind == 1;
                QPointer<BrowserFrame> frame(&m_frame);
                entry.run = [frame, url, isFolder] {
                    if (!frame)
                        return;
                    if (isFolder) {
                        if (MainMenu *menu = MainMenu::of(*frame->menuBar()))
                            menu->perform(u"goToPlace"_s, url);
                        return;
                    }
                    // A file: its folder, with the file selected.
                    BrowserWindowController *page = frame->currentPage();
                    if (PaneViewController *pane = page ? page->activePane() : nullptr)
                        pane->navigateTo(urlFromLocalPath(parentLocalPath(localPathBytes(url))),
                                         {url});
                };
                candidates.append(entry);
            }
        } else {
            // Whether the path exists is asked off the main thread (it may lie on a
            // mount that does not answer); a late answer for older text is dropped.
            const quint64 generation = ++m_checkGeneration;
            IoExecutor::shared().run(
                IoExecutor::Lane::Metadata, this,
                [query](const IoExecutor::Token &) {
                    const QString path = expandTilde(query);
                    struct stat info;
                    int kind = 0;
                    // Text that is still not absolute after the tilde is expanded keeps kind 0, so
                    // it is never read against the process's working folder.
                    if (path.startsWith(u'/')
                        && ::stat(QFile::encodeName(path).constData(), &info) == 0)
                        kind = S_ISDIR(info.st_mode) ? 1 : 2;
                    return std::pair<QString, int>(path, kind);
                },
                [this, query, generation](const std::pair<QString, int> &answer) {
                    if (generation != m_checkGeneration)
                        return;
                    pathChecked(query, answer.first, answer.second);
                });
        }
    }
    // The "Go to" entry comes first, then places, then commands; the stable sort below keeps this
    // order among equal scores.
    candidates += m_all;

    m_shown.clear();
    if (query.isEmpty()) {
        for (const Entry &entry : std::as_const(candidates)) {
            if (entry.kind == Entry::Kind::Place && m_shown.size() < placeLimit)
                m_shown.append(entry);
        }
    } else {
        QList<std::pair<int, qsizetype>> scored;
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            // Titles alone are matched, not the details, so a place is not found by its parent
            // folders.
            if (const auto score = paletteMatchScore(query, candidates.at(i).title))
                scored.append({*score, i});
        }
        std::stable_sort(scored.begin(), scored.end(),
                         [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &[score, index] : std::as_const(scored)) {
            if (m_shown.size() >= rowLimit)
                break;
            m_shown.append(candidates.at(index));
        }
    }

    // Rebuilt from m_shown in the same order, which lets runSelectedEntry() use the row number as
    // an index into it.
    m_list->clear();
    for (const Entry &entry : std::as_const(m_shown)) {
        auto *item = new QListWidgetItem(entry.image, entry.title, m_list);
        item->setData(detailRole, entry.detail);
        item->setToolTip(plainToolTip(entry.detail));
    }
    // The first row, the best match for typed text, is ready for Return at once.
    if (!m_shown.isEmpty())
        m_list->setCurrentRow(0);
}

void CommandPalette::pathChecked(const QString &query, const QString &path, int kind)
{
    // Stored before filterEntries() is called: it compares the text with m_checkedQuery, and
    // without a match it would start the same lookup again.
    m_checkedQuery = query;
    m_checkedPath = path;
    m_checkedKind = kind;
    // A path that doesn't exist adds no entry, so the list is left as it is. The signal below is
    // sent in that case too.
    if (isVisible() && trimmedSpacesAndTabs(m_field->text()) == query && kind != 0)
        filterEntries();
    Q_EMIT pathLookedUp();
}

int CommandPalette::selectedRow() const { return m_list->currentRow(); }

void CommandPalette::moveSelection(int step)
{
    if (m_shown.isEmpty())
        return;
    // Stops at either end without wrapping: with three rows, Down on row 2 gives clamp(3, 0, 2) =
    // 2.
    const int row = std::clamp(m_list->currentRow() + step, 0, int(m_shown.size()) - 1);
    m_list->setCurrentRow(row);
    m_list->scrollToItem(m_list->item(row));
}

void CommandPalette::runSelectedEntry()
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_shown.size())
        return;
    // A copy, because the action may open the palette again and refill m_shown while it is
    // running.
    const Entry entry = m_shown.at(row);
    // Closed before the entry runs, so the command finds the keyboard back in the window and not
    // in the palette's field.
    dismiss();
    m_frame.raise();
    m_frame.activateWindow();
    if (entry.run)
        entry.run();
}

void CommandPalette::dismiss()
{
    // Asked before hide(), which takes the focus away from the field. When the user has already
    // clicked elsewhere this is false, and the focus stays where they put it.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    // The keyboard goes back where it was, mostly the folder view.
    if (hadFocus && m_focusBefore)
        m_focusBefore->setFocus(Qt::OtherFocusReason);
}

QuickOpenCommand::QuickOpenCommand(BrowserFrame &frame, Settings &settings)
    : m_frame(&frame)
    , m_settings(settings)
{
}

bool QuickOpenCommand::respondsTo(const QString &action) const { return action == u"quickOpen"; }

void QuickOpenCommand::perform(const QString &, const QVariant &)
{
    // With the palette already open this clears its text and refills it; it does not close it.
    if (m_frame)
        CommandPalette::showOver(*m_frame, m_settings);
}

} // namespace Vorel
