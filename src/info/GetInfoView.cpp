/*
 * Shows one file item in a fixed-width scrolling panel and sends the user's edits back to the
 * model. The constructor ties the model's changed signal to refresh(), and the first refresh that
 * finds an item calls build(), which makes the lasting widgets. Later refreshes set their texts
 * again and make the contents of "More Info", "Open with" and "Sharing & Permissions" anew. Edits
 * go the other way, from a control to a setter of the model or to a callback in the actions. The
 * open state of a section is a property on its header button, which the click handler, the lookups
 * by title and the screen reader interface share.
 */
#include "info/GetInfoView.h"

#include "info/PreviewThumbnail.h"
#include "info/TagRow.h"
#include "infomodel/GetInfoModel.h"
#include "model/MenuText.h"
#include "model/TextFormatters.h"
#include "platform/LocalPath.h"
#include "platform/PlainToolTip.h"
#include "views/FileIcons.h"
#include "widgets/PlainText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Vorel {

namespace {

// The dynamic property that holds whether a section is open. Its presence also marks a tool button
// as a section header, so it must be set, even to false, before anything asks for the button's
// accessible interface.
const char *const disclosureOpen = "disclosureOpen";

// A section's header to a screen reader: a button that opens and closes what follows
// it, not a check box to tick.
class AccessibleDisclosure final : public QAccessibleWidget
{
public:
    explicit AccessibleDisclosure(QWidget *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    // Read from the property at each call, so nothing here can fall behind the button. Exactly one
    // of expanded and collapsed is set.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const bool open = widget()->property(disclosureOpen).toBool();
        state.expandable = true;
        state.expanded = open;
        state.collapsed = !open;
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    // Goes through click(), so that a press from a screen reader runs the same clicked handler as
    // the mouse and the section really opens or closes.
    void doAction(const QString &name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            static_cast<QToolButton *>(widget())->click();
    }
};

// Qt asks this for objects all over the program, not just this view's. Null for anything but a
// marked tool button leaves the object to Qt's other factories. The test is isValid(), not the
// value: a closed section holds false and is still a header.
QAccessibleInterface *makeDisclosureInterface(const QString &, QObject *object)
{
    auto *button = qobject_cast<QToolButton *>(object);
    if (button != nullptr && button->property(disclosureOpen).isValid())
        return new AccessibleDisclosure(button);
    return nullptr;
}

// Brings the property and the arrow to the given state and tells screen readers, but only of a
// real change. The old value has to be compared before it is overwritten, and the new one stored
// before the event goes out, because a reader answers the event by asking state(), which reads the
// property.
void setDisclosureOpen(QToolButton &header, bool open)
{
    const bool changed = header.property(disclosureOpen).toBool() != open;
    header.setProperty(disclosureOpen, open);
    header.setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    if (!changed)
        return;
    // In this event the flags name which states changed, not their new values. Expanded and
    // collapsed swap together, so both are set whether the section opened or closed.
    QAccessible::State states;
    states.expanded = true;
    states.collapsed = true;
    QAccessibleStateChangeEvent event(&header, states);
    QAccessible::updateAccessibility(&event);
}

constexpr int ViewWidth = 320;

QFont captionFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel *valueLabel(const QString &text, QWidget *parent)
{
    // Values are names, kinds and paths of the item: never markup.
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label's own width wish is ignored. A long name without a place to break would otherwise
    // make the content wider than the view, which has no horizontal scroll bar to reach the rest.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Installs itself as the parent's layout, so the parent must not have one already: clearBody()
// deletes the old layout before a body is filled again. Column 0 is for labels, and column 1 takes
// the width left over.
QGridLayout *infoGrid(QWidget *parent)
{
    auto *grid = new QGridLayout(parent);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    return grid;
}

// A label cell: right-aligned in the secondary style, "Kind:".
void addLabel(QGridLayout *grid, int row, const QString &label)
{
    QLabel *cell = secondaryLabel(
        QCoreApplication::translate("Vorel::GetInfoView", "%1:").arg(label), grid->parentWidget());
    grid->addWidget(cell, row, 0, Qt::AlignRight | Qt::AlignTop);
}

QLabel *addRow(QGridLayout *grid, const QString &label, const QString &value)
{
    // Read once, before the label goes in, since adding the label makes the grid one row longer.
    // An empty QGridLayout already counts one row, so the first pair lands in row 1 and row 0
    // stays empty.
    const int row = grid->rowCount();
    addLabel(grid, row, label);
    QLabel *cell = valueLabel(value, grid->parentWidget());
    grid->addWidget(cell, row, 1, Qt::AlignTop);
    return cell;
}

// Deletes a body's children later: a button being clicked may be among them.
void clearBody(QWidget *body)
{
    // Deleted at once, unlike the widgets, so that the caller can install a new layout straight
    // away. Null on the first fill, which delete accepts. The widgets are not owned by the layout
    // and stay children of the body, hidden so that they do not show among the new ones until the
    // event loop removes them.
    delete body->layout();
    for (QObject *child : body->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child)) {
            widget->hide();
            widget->setObjectName(QString()); // gone as far as lookups go
            widget->deleteLater();
        }
    }
}

} // namespace

// The frame holds the header and the body. Hiding the frame takes the whole section away, while
// hiding the body only closes it, so the two do not disturb each other.
struct GetInfoView::Section
{
    QString title;
    QToolButton *header = nullptr;
    QWidget *body = nullptr;
    QWidget *frame = nullptr;
};

// Header and body change together here, which keeps the arrow, the stored state and what is
// visible in agreement. Change a section's state through this, not through either widget alone.
void GetInfoView::setSectionOpen(Section &section, bool open)
{
    setDisclosureOpen(*section.header, open);
    section.body->setVisible(open);
}

GetInfoView::GetInfoView(GetInfoModel &model,
                         ThumbnailCache *thumbnails,
                         Actions actions,
                         QWidget *parent)
    : QScrollArea(parent)
    , m_model(model)
    , m_thumbnails(thumbnails)
    , m_actions(std::move(actions))
{
    setFixedWidth(ViewWidth);
    setMinimumHeight(360);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // The area itself is no stop of its own: Tab goes from control to control, and the
    // area scrolls to each.
    setFocusPolicy(Qt::NoFocus);
    // Connected first, then called once by hand: the model may already hold an item, for which no
    // further signal need come.
    connect(&m_model, &GetInfoModel::changed, this, &GetInfoView::refresh);
    refresh();
}

// Appends a section below those added before, so the order of the calls is the order on screen.
// m_content and m_sections must exist already. The body comes back without a layout, for the
// caller to fill.
GetInfoView::Section *GetInfoView::addSection(const QString &title, bool expanded)
{
    auto *section = new Section;
    section->title = title;
    section->frame = new QWidget(m_content);
    auto *layout = new QVBoxLayout(section->frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    section->header = new QToolButton(section->frame);
    // Marked before a reader can ask for it: the reader's view of it is made once.
    section->header->setProperty(disclosureOpen, false);
    // The initialiser of a static local runs once, so the factory is installed a single time
    // however many sections and views are made.
    static const bool disclosures = [] {
        QAccessible::installFactory(makeDisclosureInterface);
        return true;
    }();
    Q_UNUSED(disclosures);
    section->header->setObjectName(QStringLiteral("section.") + title);
    // Button text takes an ampersand as the mark of a shortcut letter, which would swallow the one
    // in "Name & Extension". The accessible name is given the title as it is.
    section->header->setText(withLiteralAmpersands(title));
    section->header->setAccessibleName(title);
    section->header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    section->header->setAutoRaise(true);
    QFont bold = section->header->font();
    bold.setBold(true);
    section->header->setFont(bold);
    section->body = new QWidget(section->frame);
    layout->addWidget(section->header, 0, Qt::AlignLeft);
    layout->addWidget(section->body);
    connect(section->header, &QToolButton::clicked, section->body, [section] {
        setSectionOpen(*section, !section->header->property(disclosureOpen).toBool());
    });
    setSectionOpen(*section, expanded);
    m_sections->addWidget(section->frame);
    m_sectionList.append(section);
    return section;
}

// Tests isHidden(), not isVisible(): a section counts even before the window is shown, and also
// while closed. Left out are those whose frame was hidden on purpose, as "Open with" is for a
// folder.
QStringList GetInfoView::sectionTitles() const
{
    QStringList titles;
    for (const Section *section : m_sectionList) {
        if (!section->frame->isHidden())
            titles.append(section->title);
    }
    return titles;
}

// Titles are compared as shown, that is, translated. An unknown title gives false, the same answer
// as a closed section.
bool GetInfoView::isSectionExpanded(const QString &title) const
{
    for (const Section *section : m_sectionList) {
        if (section->title == title)
            return section->header->property(disclosureOpen).toBool();
    }
    return false;
}

void GetInfoView::setSectionExpanded(const QString &title, bool expanded)
{
    for (Section *section : m_sectionList) {
        if (section->title == title)
            setSectionOpen(*section, expanded);
    }
}

// Runs once, from refresh(), and only when the model has an item, since the preview dereferences
// it. Texts that depend on the item are left empty here for refresh() to set.
void GetInfoView::build()
{
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("infoContent"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_icon = new QLabel(m_content);
    m_icon->setFixedSize(48, 48);
    header->addWidget(m_icon, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_title = valueLabel(QString(), m_content);
    m_title->setObjectName(QStringLiteral("headerName"));
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_headerSize = secondaryLabel(QString(), m_content);
    m_headerSize->setWordWrap(true);
    m_headerSize->setFont(captionFont(this));
    m_headerModified = secondaryLabel(QString(), m_content);
    m_headerModified->setFont(captionFont(this));
    lines->addWidget(m_title);
    lines->addWidget(m_headerSize);
    lines->addWidget(m_headerModified);
    header->addLayout(lines, 1);
    column->addLayout(header);

    m_tags = new TagRow(m_content);
    m_tags->setOnChange([this](const QStringList &tags) { m_model.setTags(tags); });
    column->addWidget(m_tags);
    auto *divider = new QFrame(m_content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    m_sections = new QVBoxLayout;
    m_sections->setSpacing(6);
    column->addLayout(m_sections);
    column->addStretch(1);

    Section *general = addSection(tr("General"), true);
    QGridLayout *grid = infoGrid(general->body);
    m_kind = addRow(grid, tr("Kind"), QString());
    m_size = addRow(grid, tr("Size"), QString());
    const int whereRow = grid->rowCount();
    addLabel(grid, whereRow, tr("Where"));
    m_where = new QPushButton(general->body);
    m_where->setObjectName(QStringLiteral("where"));
    m_where->setFlat(true);
    m_where->setCursor(Qt::PointingHandCursor);
    m_where->setStyleSheet(QStringLiteral(
        "QPushButton { text-align: left; color: palette(link); border: none; padding: 0; }"));
    // The address is asked for at the click, not stored when the button is made, so it is the one
    // the model holds at that moment.
    connect(m_where, &QPushButton::clicked, this, [this] {
        if (m_actions.reveal)
            m_actions.reveal(m_model.url());
    });
    grid->addWidget(m_where, whereRow, 1, Qt::AlignLeft | Qt::AlignTop);
    m_created = addRow(grid, tr("Created"), QString());
    m_modified = addRow(grid, tr("Modified"), QString());
    m_locked = new QCheckBox(tr("Locked"), general->body);
    m_locked->setObjectName(QStringLiteral("locked"));
    m_locked->setToolTip(tr("A locked item can’t be changed or moved to the Trash"));
    // Listens to clicked, not toggled: refresh() sets the box with setChecked(), which emits
    // toggled as well and would send the model's own value back to it as an edit.
    connect(m_locked, &QCheckBox::clicked, this, [this](bool on) { m_model.setLocked(on); });
    grid->addWidget(m_locked, grid->rowCount(), 1);

    m_moreInfo = addSection(tr("More Info"), true);

    Section *name = addSection(tr("Name & Extension"), true);
    auto *nameLayout = new QVBoxLayout(name->body);
    nameLayout->setContentsMargins(0, 4, 0, 0);
    m_name = new QLineEdit(name->body);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setPlaceholderText(tr("Name"));
    m_name->setAccessibleName(tr("Name & Extension"));
    // textEdited comes from the user's typing only, not from setText(), so a refresh does not echo
    // the name back to the model. The model thus follows each keystroke, and commitName needs no
    // argument.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setName(text); });
    // Return, Tab and a click elsewhere end the edit, as in the other fields, whose
    // changes take effect at once; an edit ended without a change renames nothing.
    connect(m_name, &QLineEdit::editingFinished, this, [this] { commitNameEdit(); });
    nameLayout->addWidget(m_name);

    m_openWith = addSection(tr("Open with"), true);

    Section *preview = addSection(tr("Preview"), true);
    auto *previewLayout = new QVBoxLayout(preview->body);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    auto *thumbnail =
        new PreviewThumbnail(*m_model.item(), m_thumbnails, m_actions.makePlayer, preview->body);
    thumbnail->setObjectName(QStringLiteral("preview"));
    previewLayout->addWidget(thumbnail);

    m_permissions = addSection(tr("Sharing & Permissions"), false);

    // The area takes ownership of the content, which was made without a parent. Done last because
    // QScrollArea wants the widget's layout in place before the widget is set.
    setWidget(m_content);
}

// The line edit keeps this flag itself: typing sets it and setText() clears it. False too before
// the first item, when there is no field yet.
bool GetInfoView::hasNameEdit() const { return m_name && m_name->isModified(); }

// Returns whether there was an edit to hand over, not whether the rename succeeded.
bool GetInfoView::commitNameEdit()
{
    if (!hasNameEdit())
        return false;
    // Cleared first: the focus leaving the field as the rename's window replaces this
    // one ends the edit once more.
    m_name->setModified(false);
    if (m_actions.commitName)
        m_actions.commitName();
    return true;
}

// Takes the field and the model back to the item's own name, and clears the flag so that leaving
// the field afterwards commits nothing. Without an item the model's name is kept.
void GetInfoView::dropNameEdit()
{
    if (!m_name)
        return;
    const std::optional<FileItem> &item = m_model.item();
    const QString name = item ? item->displayName() : m_model.name();
    m_model.setName(name);
    m_name->setText(name);
    m_name->setModified(false);
}

// The alert is brought up to date before the check for an item, so that an error is shown even
// where nothing could be read. If the item goes away after the build, the last contents stay.
void GetInfoView::refresh()
{
    updateAlert();
    const std::optional<FileItem> &item = m_model.item();
    if (!item)
        return; // nothing read yet, or unreadable: the empty scroll view
    if (!m_content)
        build();

    // The size is in logical pixels: with a device pixel ratio of 2, the icon is asked for at 96
    // by 96 pixels to fill the 48 by 48 label sharply.
    m_icon->setPixmap(iconForItem(*item).pixmap(QSize(48, 48), devicePixelRatioF()));
    m_title->setText(item->displayName());
    m_headerSize->setText(m_model.sizeText());
    m_headerModified->setText(tr("Modified: %1").arg(dateText(item->modified())));
    m_tags->setSelected(item->tagNames);

    m_kind->setText(item->kind());
    m_size->setText(m_model.sizeText());
    const QByteArray folder = parentLocalPath(standardizedLocalPath(item->url()));
    const QString folderText = displayPath(urlFromLocalPath(folder));
    // The home folder is shortened to a tilde: with the home "/home/user", "/home/user/Music"
    // becomes "~/Music" and the home itself "~". The slash in the test keeps "/home/user2" from
    // becoming "~2".
    const QString home = QDir::homePath();
    QString shown = folderText;
    if (shown == home || shown.startsWith(home + u'/'))
        shown = u'~' + shown.mid(home.size());
    m_where->setText(fontMetrics().elidedText(shown, Qt::ElideMiddle, 200));
    const QString tip = plainToolTip(folderText);
    m_where->setToolTip(tip);
    // A reader hears the whole path, not the shortened label, and never the markup of
    // an escaped tip (which it would take as the description).
    m_where->setAccessibleName(folderText);
    m_where->setAccessibleDescription(tip == folderText ? QString() : folderText);
    m_created->setText(dateText(item->created()));
    m_modified->setText(dateText(item->modified()));
    m_locked->setChecked(m_model.isLocked());
    // Set only where it differs. While the user types, the model already has the same text, and
    // setText() would move the cursor to the end and clear the modified flag, so that
    // commitNameEdit() would find no edit.
    if (m_name->text() != m_model.name())
        m_name->setText(m_model.name());

    fillMoreInfo();
    // Hides the frame, not the body, so the section's open or closed state is kept.
    m_openWith->frame->setVisible(!item->isFolder && !item->isPackage);
    if (!item->isFolder && !item->isPackage)
        fillOpenWith();
    fillPermissions();
}

// Needs an item, which refresh() has checked. Everything in the body is made again on each call,
// so no pointer to a widget in it may be kept from one refresh to the next.
void GetInfoView::fillMoreInfo()
{
    const FileItem &item = *m_model.item();
    QWidget *body = m_moreInfo->body;
    clearBody(body);
    QGridLayout *grid = infoGrid(body);
    for (const auto &[label, value] : m_model.mediaRows())
        addRow(grid, label, value);
    if (m_model.lastOpened())
        addRow(grid, tr("Last opened"), dateText(m_model.lastOpened()));
    for (const QString &origin : m_model.whereFrom()) {
        QLabel *cell = addRow(grid, tr("Where from"), origin);
        cell->setObjectName(QStringLiteral("whereFrom"));
    }
    if (!item.isFolder) {
        const int row = grid->rowCount();
        addLabel(grid, row, tr("SHA-256"));
        // One of three things is shown: the checksum once known, a disabled button while it is
        // being calculated, or a button that starts the calculation.
        if (const std::optional<QString> checksum = m_model.checksum()) {
            QLabel *cell = valueLabel(*checksum, body);
            cell->setObjectName(QStringLiteral("checksum"));
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPointSizeF(captionFont(this).pointSizeF());
            cell->setFont(mono);
            // A checksum of 64 digits is shown as two lines of 32, with a line break put between
            // them, since an unbroken run of digits gives word wrapping no place to break. One of
            // another length is shown as it is.
            cell->setWordWrap(true);
            // 64 digits break anywhere: give the label room to wrap them.
            cell->setText(checksum->size() == 64 ? checksum->left(32) + u'\n' + checksum->mid(32)
                                                 : *checksum);
            grid->addWidget(cell, row, 1);
        } else {
            auto *button =
                new QPushButton(m_model.isHashing() ? tr("Calculating…") : tr("Calculate"), body);
            button->setObjectName(QStringLiteral("calculate"));
            button->setEnabled(!m_model.isHashing());
            button->setToolTip(
                tr("A fingerprint of the file, to check a download or compare copies"));
            connect(button, &QPushButton::clicked, &m_model, &GetInfoModel::computeChecksum);
            grid->addWidget(button, row, 1, Qt::AlignLeft);
        }
    }
    // Only a folder can end up with no rows, as a file has at least its checksum row. The note
    // spans both columns.
    if (m_model.mediaRows().isEmpty() && !m_model.lastOpened() && m_model.whereFrom().isEmpty()
        && item.isFolder) {
        QLabel *none = secondaryLabel(tr("No more information."), body);
        none->setObjectName(QStringLiteral("noMoreInfo"));
        grid->addWidget(none, grid->rowCount(), 0, 1, 2);
    }
}

void GetInfoView::fillOpenWith()
{
    QWidget *body = m_openWith->body;
    clearBody(body);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(6);
    // Gives both buttons the same list of apps; the member function passed in decides what a
    // choice does. The menu belongs to its button and goes with it when the body is cleared.
    const auto makeMenu = [&](QToolButton *button, void (GetInfoModel::*call)(const QString &)) {
        auto *menu = new QMenu(button);
        for (const OpenWithApp &app : m_model.applications()) {
            QAction *action = menu->addAction(QIcon::fromTheme(app.icon), app.name);
            action->setData(app.desktopId);
            // Copied for the handler, which runs long after the loop's reference to the app has
            // ended.
            const QString id = app.desktopId;
            connect(action, &QAction::triggered, &m_model,
                    [this, call, id] { (m_model.*call)(id); });
        }
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    };
    auto *choose = new QToolButton(body);
    choose->setObjectName(QStringLiteral("openWith"));
    if (const std::optional<OpenWithApp> &app = m_model.defaultApplication()) {
        choose->setText(app->name);
        choose->setIcon(QIcon::fromTheme(app->icon));
    } else {
        choose->setText(tr("Choose an app"));
    }
    makeMenu(choose, &GetInfoModel::openWith);
    layout->addWidget(choose);
    QLabel *note = secondaryLabel(tr("Use this app to open all documents like this one."), body);
    note->setFont(captionFont(this));
    note->setWordWrap(true);
    layout->addWidget(note);
    auto *changeAll = new QToolButton(body);
    changeAll->setObjectName(QStringLiteral("changeAll"));
    changeAll->setText(tr("Change All…"));
    makeMenu(changeAll, &GetInfoModel::changeAll);
    layout->addWidget(changeAll, 0, Qt::AlignLeft);
}

void GetInfoView::fillPermissions()
{
    QWidget *body = m_permissions->body;
    clearBody(body);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(6);
    const bool editable = m_model.canEditPermissions();
    QLabel *status = secondaryLabel(editable ? tr("You can read and write")
                                             : tr("Only the owner can change these permissions"),
                                    body);
    status->setObjectName(QStringLiteral("permissionStatus"));
    status->setFont(captionFont(this));
    layout->addWidget(status);
    // The grid gets a widget of its own, below the status line. clearBody() deletes this host, and
    // the labels and pickers inside go with it.
    auto *gridHost = new QWidget(body);
    QGridLayout *grid = infoGrid(gridHost);
    grid->setContentsMargins(0, 0, 0, 0);
    QFont bold = captionFont(this);
    bold.setBold(true);
    // The titles take row 0, which an empty grid already counts, so rowCount() then gives 1 for
    // the first permission.
    for (int column = 0; column < 2; ++column) {
        auto *title = new QLabel(column == 0 ? tr("Name") : tr("Privilege"), gridHost);
        title->setFont(bold);
        grid->addWidget(title, 0, column);
    }
    for (const PermissionRow &row : m_model.permissions()) {
        const int r = grid->rowCount();
        auto *who = new QLabel(gridHost);
        who->setTextFormat(Qt::PlainText); // user and group names
        who->setText(row.who);
        grid->addWidget(who, r, 0);
        auto *picker = new QComboBox(gridHost);
        // Whom the privilege is for: the reader names a menu by its label, as it shows.
        who->setBuddy(picker);
        picker->setAccessibleDescription(tr("Privilege for %1").arg(row.who));
        picker->setObjectName(QStringLiteral("permission.%1").arg(row.id));
        for (PermissionRow::Access access : PermissionRow::allAccesses)
            picker->addItem(accessText(access), int(access));
        // Uses the access value as a position in the list, so the values of PermissionRow::Access
        // must match their places in allAccesses: the one with value 2 must be its third entry.
        // The handler below relies on the same order to turn an index back into an access.
        picker->setCurrentIndex(int(row.access));
        picker->setEnabled(editable);
        const int id = row.id;
        // activated is emitted for a choice by the user, not for setCurrentIndex(), so filling the
        // picker changes no permission.
        connect(picker, &QComboBox::activated, &m_model, [this, id](int index) {
            m_model.setPermission(PermissionRow::allAccesses[index], id);
        });
        grid->addWidget(picker, r, 1);
    }
    layout->addWidget(gridHost);
}

// Makes the dialog follow the model's error message: closed when there is none, given the new text
// when one is already open, otherwise created. There is thus at most one alert at a time.
void GetInfoView::updateAlert()
{
    const std::optional<QString> message = m_model.errorMessage();
    if (!message) {
        if (m_alert) {
            QMessageBox *alert = m_alert;
            // Cleared before done(), which emits finished: the handler below compares against
            // m_alert and so does not take this closing for the user's. The local pointer is kept
            // for the deletion.
            m_alert = nullptr;
            alert->done(QMessageBox::Ok);
            alert->deleteLater();
        }
        return;
    }
    if (m_alert) {
        m_alert->setInformativeText(*message);
        return;
    }
    // Window titles are often not drawn on a sheet-like dialog: the title goes in
    // the text as well, the message under it.
    auto *alert = new QMessageBox(QMessageBox::Warning, tr("Something went wrong"),
                                  tr("Something went wrong"), QMessageBox::Ok, window());
    usePlainText(*alert);
    alert->setInformativeText(*message);
    alert->setObjectName(QStringLiteral("errorAlert"));
    alert->setWindowModality(Qt::WindowModal);
    m_alert = alert;
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        if (m_alert == alert) {
            // Cleared before the model is told, because a change signal from the model leads back
            // into updateAlert(), which must not find the closed dialog still registered.
            m_alert = nullptr;
            alert->deleteLater();
            m_model.clearErrorMessage();
        }
    });
    // open() returns at once and the answer comes through finished, so the refresh that raised the
    // alert goes on to fill the view. exec() would hold it here in an event loop of its own.
    alert->open();
}

} // namespace Vorel
