/*
 * Builds the connect form and keeps three things in step: one server record, one secret beside it,
 * and the widgets that show both. Typing writes straight into the record and then runs
 * serverEdited; changes made by code go the other way, through refreshFields and setPasswordText,
 * whose setters do not set off the typing handlers. refreshState works out from the same state
 * whether Connect is enabled. Choosing a saved server replaces the record and starts a numbered
 * keyring read, and its answer is checked against the form as it stands on arrival. Connecting
 * hands record, secret and the remember choice to a callback supplied from outside and waits for
 * its result.
 */
#include "connect/ConnectView.h"

#include "platform/WhenFinished.h"
#include "platform/PlainToolTip.h"
#include "remote/PasswordKeychain.h"
#include "remote/ServerStore.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// reloadSaved stores the two texts under these roles and the delegate's paint reads them back.
// They start above Qt::UserRole, so they do not clash with the roles Qt itself uses.
constexpr int nameRole = Qt::UserRole + 1;
constexpr int addressRole = Qt::UserRole + 2;

// Scales the widget's own point size, so a 10 pt font gives 8.5 pt. The delegate repeats the same
// 0.85 for its address line.
QFont captionFont(const QWidget &widget)
{
    QFont font = widget.font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QColor secondaryColor(const QPalette &palette) { return palette.color(QPalette::PlaceholderText); }

// Sets the label's own font and palette. WindowText is the role a QLabel draws its text with, so
// changing that one colour is enough.
void makeCaption(QLabel &label)
{
    label.setFont(captionFont(label));
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, secondaryColor(palette));
    label.setPalette(palette);
}

// Spaces and tabs only: a line break stays, as typed.
QString trimBlanks(const QString &text)
{
    // Moves two indexes inward and copies what lies between. A space, a tab and "a b" followed by
    // a space give begin 2 and end 5, so mid(2, 3) returns "a b" with its inner space. For a text
    // of blanks only, begin reaches end, the second loop does not run, and the result is empty.
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The user name that a new record starts with. chooseKind compares against it to tell a name that
// was only filled in from one that belongs to the server.
QString loginName() { return RemoteServer::makeNew().user; }

// Two lines per saved server: its name, then its address in the caption style.
class SavedServerDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Lets the style draw the row without text, then draws the name and the address itself, each
    // cut with an ellipsis at the row's width.
    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // With text left in, the style would draw it under the two lines painted below.
        base.text.clear();
        // The list keeps no selection: no row should look chosen.
        base.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        // The 3 pixels above and below are the 6 in sizeHint; change both together.
        const QRect area = option.rect.adjusted(12, 3, -12, -3);
        const QFont nameFont = option.font;
        QFont addressFont = nameFont;
        addressFont.setPointSizeF(nameFont.pointSizeF() * 0.85);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics addressMetrics(addressFont);

        // The view uses this painter for the other rows too, so font and pen must be put back at
        // the end.
        painter->save();
        painter->setFont(nameFont);
        painter->setPen(option.palette.color(QPalette::Text));
        QRect line(area.left(), area.top(), area.width(), nameMetrics.height());
        painter->drawText(
            line, Qt::AlignLeft | Qt::AlignVCenter,
            nameMetrics.elidedText(index.data(nameRole).toString(), Qt::ElideRight, area.width()));
        painter->setFont(addressFont);
        painter->setPen(secondaryColor(option.palette));
        // QRect::bottom() is top + height - 1, so adding 3 leaves a gap of 2 pixels. A name line
        // at top 3 with height 16 has its bottom at 18, and the address starts at 21.
        line = QRect(area.left(), line.bottom() + 3, area.width(), addressMetrics.height());
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          addressMetrics.elidedText(index.data(addressRole).toString(),
                                                    Qt::ElideRight, area.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        QFont addressFont = option.font;
        addressFont.setPointSizeF(addressFont.pointSizeF() * 0.85);
        // Must match paint: both line heights, the gap of 2, and 3 pixels of margin at top and
        // bottom. Lines of 16 and 14 pixels make a row of 38.
        const int height =
            QFontMetrics(option.font).height() + QFontMetrics(addressFont).height() + 2 + 6;
        return {option.rect.width(), height};
    }
};

} // namespace

// The widgets must exist before anything is loaded or refreshed, since the refresh methods use
// their pointers unchecked. The form works on its own copy of the record; the caller's is not
// written to.
ConnectView::ConnectView(const RemoteServer &server, ConnectViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_server(server)
    , m_services(std::move(services))
{
    // reloadSaved uses the store without a check, so a view cannot be built without one.
    Q_ASSERT(m_services.servers);
    buildWidgets();
    // Any change the store announces rebuilds the list, whether it came from Remove here or from
    // elsewhere.
    connect(m_services.servers, &ServerStore::changed, this, &ConnectView::reloadSaved);
    reloadSaved();
    refreshFields();
    refreshState();
}

ConnectView::~ConnectView() = default;

// For "us-east-1" this gives "s3.us-east-1.amazonaws.com". The region field also compares with
// this result to see whether the endpoint is still the derived one, so the form of the text
// matters in both places.
QString ConnectView::defaultS3Endpoint(const QString &region)
{
    return u"s3."_s + region + u".amazonaws.com"_s;
}

// Lays out the saved column, a divider and the form side. The order of the type entries and of the
// pages is fixed: index 0 is SFTP and index 1 is S3, here and in refreshFields.
void ConnectView::buildWidgets()
{
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildSavedColumn());
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    root->addWidget(divider);

    auto *formSide = new QWidget(this);
    auto *form = new QVBoxLayout(formSide);
    form->setContentsMargins(16, 14, 16, 14);
    root->addWidget(formSide, 1);

    auto *typeRow = new QFormLayout;
    m_kind = new QComboBox(formSide);
    m_kind->setObjectName(u"serverType"_s);
    m_kind->addItem(tr("SFTP"));
    m_kind->addItem(tr("Amazon S3 or compatible"));
    // activated comes only from the user's choice, not from setCurrentIndex, so refreshFields can
    // set the index without starting chooseKind.
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        chooseKind(index == 1 ? RemoteServer::Kind::S3 : RemoteServer::Kind::Sftp);
    });
    typeRow->addRow(tr("Server type"), m_kind);
    form->addLayout(typeRow);

    auto *kindBox = new QGroupBox(formSide);
    auto *kindLayout = new QVBoxLayout(kindBox);
    m_pages = new QStackedWidget(kindBox);
    // The SFTP page has to be built first: buildS3Page wires the secret fields and Show buttons of
    // both pages and needs the SFTP ones to exist.
    m_pages->addWidget(buildSftpPage());
    m_pages->addWidget(buildS3Page());
    kindLayout->addWidget(m_pages);
    form->addWidget(kindBox);

    auto *generalBox = new QGroupBox(formSide);
    auto *general = new QFormLayout(generalBox);
    m_name = addServerField(*general, tr("Name"), u"name"_s, &RemoteServer::name);
    m_name->setPlaceholderText(tr("Optional"));
    m_path = addServerField(*general, tr("Open folder"), u"path"_s, &RemoteServer::path);
    m_rememberBox = new QCheckBox(generalBox);
    m_rememberBox->setObjectName(u"remember"_s);
    // Set before the signal is connected, so the box starts from the member's value and from then
    // on the member follows the box.
    m_rememberBox->setChecked(m_remember);
    connect(m_rememberBox, &QCheckBox::toggled, this, [this](bool on) { m_remember = on; });
    general->addRow(m_rememberBox);
    form->addWidget(generalBox);
    form->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_busy = new QProgressBar(formSide);
    m_busy->setObjectName(u"busy"_s);
    // A range of 0 to 0 makes Qt show a moving busy indicator in place of a percentage.
    // refreshState shows it only while connecting.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(60, 12);
    buttons->addWidget(m_busy);
    m_connect = new QPushButton(tr("Connect"), formSide);
    m_connect->setObjectName(u"connect"_s);
    m_connect->setDefault(true);
    m_connect->setAutoDefault(true);
    connect(m_connect, &QPushButton::clicked, this, &ConnectView::connectToServer);
    buttons->addWidget(m_connect);
    form->addLayout(buttons);
}

// The list and the hint share one grid cell, with the hint on top; refreshState shows the hint
// only while no server is saved.
QWidget *ConnectView::buildSavedColumn()
{
    auto *column = new QWidget(this);
    column->setFixedWidth(210);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 14, 0, 0);
    layout->setSpacing(6);

    auto *header = new QLabel(tr("Saved Servers"), column);
    makeCaption(*header);
    header->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(header);

    auto *stack = new QGridLayout;
    m_savedList = new QListWidget(column);
    m_savedList->setObjectName(u"savedServers"_s);
    m_savedList->setFrameShape(QFrame::NoFrame);
    m_savedList->setSelectionMode(QAbstractItemView::NoSelection);
    // A view does not take ownership of its delegate, so the list is made its parent to have it
    // deleted in time.
    m_savedList->setItemDelegate(new SavedServerDelegate(m_savedList));
    m_savedList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_savedList->viewport()->setAutoFillBackground(false);
    m_savedList->setAutoFillBackground(false);
    // Rows still report clicks although nothing can be selected. The row number serves as an index
    // into m_saved, which reloadSaved fills in the same order.
    connect(m_savedList, &QListWidget::clicked, this,
            [this](const QModelIndex &index) { chooseSavedServer(index.row()); });
    connect(m_savedList, &QListWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_savedList->indexAt(at);
        // A right click below the last row hits no item and opens no menu.
        if (!index.isValid())
            return;
        auto *menu = new QMenu(this);
        // Shown, not waited for: each row acts through its own action.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const int row = index.row();
        menu->addAction(tr("Remove"), this, [this, row] { removeSavedServer(row); });
        // A scroll area reports this position in the coordinates of its viewport, so it is mapped
        // from there and not from the list.
        menu->popup(m_savedList->viewport()->mapToGlobal(at));
    });
    stack->addWidget(m_savedList, 0, 0);

    m_savedHint =
        new QLabel(tr("Servers you connect to with \u201CRemember\u201D on appear here."), column);
    m_savedHint->setObjectName(u"savedServersHint"_s);
    makeCaption(*m_savedHint);
    m_savedHint->setWordWrap(true);
    m_savedHint->setAlignment(Qt::AlignCenter);
    m_savedHint->setContentsMargins(12, 12, 12, 12);
    // The hint lies over the list, so mouse events must pass through it.
    m_savedHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(m_savedHint, 0, 0, Qt::AlignCenter);
    layout->addLayout(stack, 1);
    return column;
}

// The member pointer picks the text of the record that the new field writes to. The layout must
// already belong to a widget, which becomes the field's parent. Two fields may share one text:
// host is both Server and Endpoint, user is both Username and Access key ID. Such a twin catches
// up at the next refreshFields.
QLineEdit *ConnectView::addServerField(QFormLayout &layout,
                                       const QString &label,
                                       const QString &objectName,
                                       QString RemoteServer::*field)
{
    auto *edit = new QLineEdit(layout.parentWidget());
    edit->setObjectName(objectName);
    // textEdited reports typing only, not setText, so filling the field from the record does not
    // come back here as an edit.
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) {
        m_server.*field = text;
        serverEdited();
    });
    layout.addRow(label, edit);
    return edit;
}

QWidget *ConnectView::buildSftpPage()
{
    auto *page = new QWidget;
    auto *layout = new QFormLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    m_sftpHost = addServerField(*layout, tr("Server"), u"sftpHost"_s, &RemoteServer::host);
    m_sftpHost->setPlaceholderText(u"sftp.example.com"_s);

    m_port = new QLineEdit(page);
    m_port->setObjectName(u"port"_s);
    // At most nine digits, so the conversion below cannot overflow. The empty text is allowed so
    // that the field can be cleared while typing.
    m_port->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,9}"_s), m_port));
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString &text) {
        // A cleared field converts to 0, which canConnect refuses until a port in range is typed.
        m_server.port = text.toLongLong();
        serverEdited();
    });
    layout->addRow(tr("Port"), m_port);

    m_sftpUser = addServerField(*layout, tr("Username"), u"sftpUser"_s, &RemoteServer::user);

    m_signIn = new QComboBox(page);
    m_signIn->setObjectName(u"signInWith"_s);
    m_signIn->addItem(tr("Password"));
    m_signIn->addItem(tr("SSH key"));
    connect(m_signIn, &QComboBox::activated, this, [this](int index) {
        // Index 0 is Password and 1 is SSH key, the same order refreshFields uses. The refresh
        // then swaps the password row for the caption about keys, or back.
        m_server.usesPassword = index == 0;
        refreshFields();
        serverEdited();
    });
    layout->addRow(tr("Sign in with"), m_signIn);

    // Field and button sit in one container so that they form a single form row, which
    // refreshFields can hide as a whole. Their signals are connected in buildS3Page.
    m_sftpPasswordRow = new QWidget(page);
    auto *row = new QHBoxLayout(m_sftpPasswordRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_sftpPassword = new QLineEdit(m_sftpPasswordRow);
    m_sftpPassword->setObjectName(u"sftpPassword"_s);
    m_sftpShow = new QPushButton(m_sftpPasswordRow);
    m_sftpShow->setObjectName(u"sftpShowPassword"_s);
    row->addWidget(m_sftpPassword, 1);
    row->addWidget(m_sftpShow);
    m_sftpPasswordLabel = new QLabel(tr("Password"), page);
    layout->addRow(m_sftpPasswordLabel, m_sftpPasswordRow);

    m_keysCaption = new QLabel(
        tr("Uses your computer\u2019s SSH keys and ssh-agent, the same as Terminal."), page);
    m_keysCaption->setObjectName(u"keysCaption"_s);
    m_keysCaption->setWordWrap(true);
    makeCaption(*m_keysCaption);
    layout->addRow(m_keysCaption);
    return page;
}

QWidget *ConnectView::buildS3Page()
{
    auto *page = new QWidget;
    auto *layout = new QFormLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    m_bucket = addServerField(*layout, tr("Bucket"), u"bucket"_s, &RemoteServer::bucket);
    m_bucket->setPlaceholderText(u"my-bucket"_s);

    m_region = new QLineEdit(page);
    m_region->setObjectName(u"region"_s);
    m_region->setPlaceholderText(u"us-east-1"_s);
    connect(m_region, &QLineEdit::textEdited, this, [this](const QString &text) {
        // The endpoint follows the region until the user types another endpoint.
        if (m_server.host == defaultS3Endpoint(m_server.region))
            m_server.host = defaultS3Endpoint(text);
        // Must come after the comparison, which needs the old region. Going from "us-east-1" to
        // "us-east-2", a host of "s3.us-east-1.amazonaws.com" is replaced, while
        // "minio.example.com" stays.
        m_server.region = text;
        refreshFields();
        serverEdited();
    });
    layout->addRow(tr("Region"), m_region);

    m_endpoint = addServerField(*layout, tr("Endpoint"), u"endpoint"_s, &RemoteServer::host);
    m_endpoint->setPlaceholderText(defaultS3Endpoint(u"us-east-1"_s));
    m_endpoint->setToolTip(
        tr("For Cloudflare R2, Backblaze B2, Wasabi or MinIO, use the endpoint they give you."));

    m_keyId = addServerField(*layout, tr("Access key ID"), u"accessKeyId"_s, &RemoteServer::user);

    auto *secretRow = new QWidget(page);
    auto *row = new QHBoxLayout(secretRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_secretKey = new QLineEdit(secretRow);
    m_secretKey->setObjectName(u"secretAccessKey"_s);
    m_s3Show = new QPushButton(secretRow);
    m_s3Show->setObjectName(u"s3ShowSecret"_s);
    row->addWidget(m_secretKey, 1);
    row->addWidget(m_s3Show);
    layout->addRow(tr("Secret access key"), secretRow);

    // Both pages edit the one secret, so the same handler serves both fields, and a secret typed
    // on one page is also there on the other.
    for (QLineEdit *field : {m_sftpPassword, m_secretKey}) {
        connect(field, &QLineEdit::textEdited, this, [this](const QString &text) {
            m_password = text;
            // The user's own text now: a keyring answer still out must not replace it.
            m_filledFrom.reset();
            if (m_pendingRead)
                m_pendingRead->typedOver = true;
            // Brings the other page's field up to date. The field being typed in already holds
            // this text and is left alone, so its cursor does not jump.
            setPasswordText(text);
            refreshState();
        });
    }
    for (QPushButton *button : {m_sftpShow, m_s3Show}) {
        button->setFlat(true);
        connect(button, &QPushButton::clicked, this, [this] {
            // One flag for both pages; refreshFields turns it into the echo mode and the button
            // captions.
            m_showsPassword = !m_showsPassword;
            refreshFields();
        });
    }
    return page;
}

// Rebuilds m_saved and the list rows together and in the same order, since clicks and Remove use
// the row as an index into m_saved. The record in the form is not touched, even if its entry has
// gone.
void ConnectView::reloadSaved()
{
    m_saved = m_services.servers->load();
    m_savedList->clear();
    for (const RemoteServer &saved : std::as_const(m_saved)) {
        // Constructing the item with the list as its parent also appends it there.
        auto *item = new QListWidgetItem(m_savedList);
        item->setData(nameRole, saved.displayName());
        item->setData(addressRole, saved.address());
        item->setToolTip(plainToolTip(saved.address()));
    }
    refreshState();
}

// Safe to call from the edit handlers: the fields listen to textEdited and the combo boxes to
// activated, and neither is emitted for the setters used here.
void ConnectView::refreshFields()
{
    auto set = [](QLineEdit *field, const QString &text) {
        if (field->text() != text)
            field->setText(text);
    };
    const bool isS3 = m_server.kind == RemoteServer::Kind::S3;
    m_kind->setCurrentIndex(isS3 ? 1 : 0);
    m_pages->setCurrentIndex(isS3 ? 1 : 0);
    set(m_sftpHost, m_server.host);
    set(m_endpoint, m_server.host);
    // An empty port field stands for 0: it stays empty while the user clears it.
    const QString portText = m_port->text();
    // Compares numbers, not texts: "022" stays while the port is 22, but "22" becomes "443" after
    // a switch to S3.
    if (portText.isEmpty() ? m_server.port != 0 : portText.toLongLong() != m_server.port)
        m_port->setText(QString::number(m_server.port));
    set(m_sftpUser, m_server.user);
    set(m_keyId, m_server.user);
    m_signIn->setCurrentIndex(m_server.usesPassword ? 0 : 1);
    // The cast holds because buildSftpPage gives its page a QFormLayout and addServerField makes
    // that page the field's parent. Hiding a row there hides its label too.
    auto *sftpForm = static_cast<QFormLayout *>(m_sftpHost->parentWidget()->layout());
    sftpForm->setRowVisible(m_sftpPasswordRow, m_server.usesPassword);
    sftpForm->setRowVisible(m_keysCaption, !m_server.usesPassword);
    set(m_bucket, m_server.bucket);
    set(m_region, m_server.region);
    set(m_name, m_server.name);
    set(m_path, m_server.path);
    m_path->setPlaceholderText(isS3 ? tr("Top of the bucket") : tr("Home folder"));
    m_rememberBox->setText(isS3 ? tr("Remember this bucket (secret key in your keyring)")
                                : tr("Remember this server (password in your keyring)"));
    const QString showText = m_showsPassword ? tr("Hide") : tr("Show");
    for (QPushButton *button : {m_sftpShow, m_s3Show}) {
        button->setText(showText);
        button->setToolTip(showText);
    }
    for (QLineEdit *field : {m_sftpPassword, m_secretKey}) {
        field->setEchoMode(m_showsPassword ? QLineEdit::Normal : QLineEdit::Password);
        set(field, m_password);
    }
}

// Has to run after each change to what it reads: the record, the secret, the connecting flag, the
// pending read and the saved list.
void ConnectView::refreshState()
{
    m_connect->setEnabled(canConnect() && !m_connecting && !m_pendingRead);
    m_busy->setVisible(m_connecting);
    m_savedHint->setVisible(m_saved.isEmpty());
}

// Call it after the record was written, since it compares the new keyring query with the one the
// secret came from. An edit that leaves the query equal keeps the secret; one that changes it
// clears the secret, and undoing the edit does not bring it back. A typed secret has no
// m_filledFrom and stays.
void ConnectView::serverEdited()
{
    if (m_filledFrom && PasswordKeychain::baseQuery(m_server) != *m_filledFrom) {
        m_filledFrom.reset();
        setPasswordText(QString());
    }
    refreshState();
}

// Sets the secret and both fields, but neither m_filledFrom nor the Connect button; callers see to
// those. setText does not emit textEdited, so the typing handler, which would clear m_filledFrom,
// does not run.
void ConnectView::setPasswordText(const QString &text)
{
    m_password = text;
    for (QLineEdit *field : {m_sftpPassword, m_secretKey}) {
        if (field->text() != text)
            field->setText(text);
    }
}

// Emits only on a real change, and after the button and busy bar were updated, so a listener finds
// the form in its new state.
void ConnectView::setConnecting(bool connecting)
{
    if (m_connecting == connecting)
        return;
    m_connecting = connecting;
    refreshState();
    Q_EMIT connectingChanged(connecting);
}

// An empty SFTP password does not block Connect, while an empty S3 secret does. The S3 region is
// not checked, only the endpoint. For SFTP, port 0 from a cleared field and 70000 are both
// refused.
bool ConnectView::canConnect() const
{
    if (m_server.kind == RemoteServer::Kind::S3) {
        return !m_server.bucket.isEmpty() && !m_server.host.isEmpty() && !m_server.user.isEmpty()
               && !m_password.isEmpty();
    }
    return !m_server.host.isEmpty() && !m_server.user.isEmpty() && m_server.port >= 1
           && m_server.port <= 65535;
}

// Switches the kind and adapts what was filled in by default. Choosing the current kind again
// returns early, so a port such as 2222 survives that; a real switch sets the new kind's usual
// port, 443 or 22.
void ConnectView::chooseKind(RemoteServer::Kind kind)
{
    if (kind == m_server.kind)
        return;
    m_server.kind = kind;
    if (kind == RemoteServer::Kind::S3) {
        m_server.port = 443;
        // The name filled in by default is no access key ID, so it is cleared; another user text
        // is kept. The way back to SFTP fills it in again if the field is empty.
        if (m_server.user == loginName())
            m_server.user.clear();
        if (m_server.host.isEmpty())
            m_server.host = defaultS3Endpoint(m_server.region);
    } else {
        m_server.port = 22;
        if (m_server.user.isEmpty())
            m_server.user = loginName();
    }
    refreshFields();
    serverEdited();
}

// Loads the stored record and empties the secret at once, so the previous server's secret is not
// shown or sent while the new one is being read. Clicking the same row again starts over, which
// undoes edits to the form.
void ConnectView::chooseSavedServer(int row)
{
    if (row < 0 || row >= m_saved.size())
        return;
    // The entry as stored, kind, port and user included: the kind-switch rules are the
    // user's, not the list's.
    m_server = m_saved.at(row);
    m_filledFrom.reset();
    setPasswordText(QString());
    refreshFields();
    if (m_services.keychain) {
        // Notes the read's number together with the id and keyring query it was started for. The
        // callback gets a copy, whose typedOver stays false; typing marks the one in
        // m_pendingRead.
        const PendingRead read{++m_readCounter, m_server.id, PasswordKeychain::baseQuery(m_server),
                               false};
        // Set before the read is handed over, so that its answer finds it however soon it comes.
        // It replaces an older pending read, whose answer is then dropped.
        m_pendingRead = read;
        whenFinished(
            this, m_services.keychain->readPassword(m_server),
            [this, read](const std::optional<QString> &secret) { secretArrived(read, secret); });
    } else {
        m_pendingRead.reset();
    }
    refreshState();
}

// With a click on one server (read 1) and then on another (read 2), answer 1 finds number 2
// pending and changes nothing; answer 2 may fill the form.
void ConnectView::secretArrived(const PendingRead &read, const std::optional<QString> &secret)
{
    // Only the newest read counts; an older one's answer belongs to a server the user
    // has left.
    if (m_pendingRead && m_pendingRead->number == read.number) {
        // Checks the live form, not the saved entry: the user may have typed a secret or changed
        // the server since the read began. Then the answer is dropped, but the read still counts
        // as finished.
        const bool stillThatServer = !m_pendingRead->typedOver && m_server.id == read.id
                                     && PasswordKeychain::baseQuery(m_server) == read.item;
        // Cleared even if the answer is not used, or Connect would stay disabled.
        m_pendingRead.reset();
        if (stillThatServer) {
            // No stored secret leaves the field empty and m_filledFrom unset, so later edits to
            // the server have nothing to clear.
            setPasswordText(secret.value_or(QString()));
            if (secret)
                m_filledFrom = read.item;
        }
        refreshState();
    }
    Q_EMIT secretReadFinished();
}

void ConnectView::removeSavedServer(int row)
{
    if (row < 0 || row >= m_saved.size())
        return;
    // A copy, because the removal reloads m_saved while this record is still in use.
    const RemoteServer removed = m_saved.at(row);
    // Both remove every entry with this id now and announce it, which reloads the list.
    if (m_services.keychain)
        m_services.keychain->remove(removed, *m_services.servers);
    else
        m_services.servers->removeServer(removed);
}

// Repeats the button's conditions, since it can also be called directly; a second call during a
// connection does nothing.
void ConnectView::connectToServer()
{
    if (!canConnect() || m_connecting || m_pendingRead)
        return;
    // Trimmed only now, so that blanks are not taken away while the user types. The result goes
    // into the record, and refreshFields shows it. The secret is passed on exactly as typed.
    m_server.host = trimBlanks(m_server.host);
    m_server.user = trimBlanks(m_server.user);
    m_server.bucket = trimBlanks(m_server.bucket);
    refreshFields();
    // Set before the connection starts, so that another press is refused from here on.
    setConnecting(true);
    // Signing in with an SSH key passes no secret at all, even if one was typed earlier. With a
    // password, an empty field passes an empty text, which is not the same as none.
    const bool usesSecret = m_server.kind == RemoteServer::Kind::S3 || m_server.usesPassword;
    const std::optional<QString> secret = usesSecret ? std::optional(m_password) : std::nullopt;
    // Calling an empty std::function would throw, so without a callback the form just goes back to
    // idle.
    if (!m_services.connectAndOpen) {
        setConnecting(false);
        return;
    }
    whenFinished(this, m_services.connectAndOpen(m_server, secret, m_remember),
                 [this](bool connected) {
                     // The form is idle again before onConnected runs. After a failure the record
                     // and secret stay as they are, ready for another try.
                     setConnecting(false);
                     if (connected && m_services.onConnected)
                         m_services.onConnected();
                 });
}

} // namespace Vorel
