/*
 * Builds the settings dialog and the two path pickers it uses. A control the user changes writes
 * its value straight to the settings, and a change signal from the settings makes the dialog read
 * its stored values again. While that reading runs, a flag keeps the toggles and combo boxes from
 * writing back what they were just given. The pickers need no such flag, because they announce a
 * path only after a user's choice, not when one is set from code. The update and file manager
 * check boxes stand apart: their state is read once, while the tabs are built.
 */
#include "app/SettingsWindow.h"

#include "app/AppDelegate.h"
#include "app/AppIconStyle.h"
#include "app/ApplicationChooser.h"
#include "app/Places.h"
#include "desktop/Updater.h"
#include "guimodel/ExternalApps.h"
#include "model/Settings.h"
#include "model/ViewMode.h"
#include "platform/DesktopEntry.h"
#include "platform/IoExecutor.h"
#include "platform/PlainToolTip.h"
#include "widgets/ErrorAlert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QLabel *makeNote(const QString &text, QWidget *parent)
{
    auto *note = new QLabel(text, parent);
    note->setWordWrap(true);
    QFont font = note->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    note->setFont(font);
    // A palette role rather than a fixed colour, so the note follows a change between light and
    // dark themes.
    note->setForegroundRole(QPalette::PlaceholderText);
    return note;
}

// What the worker hands back to the picker. The icon travels as a theme name, since pixmaps belong
// to the GUI thread and are made there from the name.
struct AppLook
{
    QString name;
    QString iconName;
};

// A desktop entry's name and icon, or an executable's file name.
AppLook readAppLook(const QString &path)
{
    // An entry that cannot be read, or has no name, falls through to the file name, so
    // "/opt/tool.desktop" then shows as "tool.desktop" with the generic icon.
    if (path.endsWith(u".desktop"_s)) {
        if (const auto entry = readDesktopEntry(path); entry && !entry->name.isEmpty())
            return {entry->name, entry->icon};
    }
    return {QFileInfo(path).fileName(), u"application-x-executable"_s};
}

} // namespace

FolderPicker::FolderPicker(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
{
    m_label->setObjectName(u"pathLabel"_s);
    // Folder names may contain characters that look like markup; plain text shows them literally
    // instead of letting the label guess a format.
    m_label->setTextFormat(Qt::PlainText);
    auto *choose = new QPushButton(tr("Choose…"), this);
    choose->setObjectName(u"chooseButton"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label, 1);
    layout->addWidget(choose);
    connect(choose, &QPushButton::clicked, this, [this] {
        // The dialog is opened without blocking, so it has to outlive this handler: it lives on
        // the heap and deletes itself when closed. It starts in the current folder, or in the home
        // folder when no path is set.
        auto *dialog = new QFileDialog(window(), tr("Choose a Folder"),
                                       m_path.isEmpty() ? QDir::homePath() : m_path);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &chosen) {
            if (chosen.isEmpty())
                return;
            // The path is stored before the signal goes out, so a listener that asks for path()
            // already gets the new folder.
            setPath(chosen);
            Q_EMIT pathChosen(chosen);
        });
        dialog->open();
    });
}

// Emits nothing, which lets readSettings() call it freely without the value being written back.
void FolderPicker::setPath(const QString &path)
{
    m_path = path;
    const QString shown = pathWithTilde(path);
    // Only the label is shortened, in the middle and to 260 pixels, so both the start of the path
    // and its last folder stay readable. The tooltip has the whole text, and m_path keeps the real
    // path without the "~".
    m_label->setText(m_label->fontMetrics().elidedText(shown, Qt::ElideMiddle, 260));
    m_label->setToolTip(plainToolTip(shown));
}

AppPicker::AppPicker(const QString &placeholder, QWidget *parent)
    : QWidget(parent)
    , m_placeholder(placeholder)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this))
    , m_clear(new QPushButton(tr("Clear"), this))
{
    m_label->setObjectName(u"pathLabel"_s);
    m_label->setTextFormat(Qt::PlainText);
    m_icon->setFixedSize(16, 16);
    auto *choose = new QPushButton(tr("Choose…"), this);
    choose->setObjectName(u"chooseButton"_s);
    m_clear->setObjectName(u"clearButton"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_icon);
    layout->addWidget(m_label, 1);
    layout->addWidget(choose);
    layout->addWidget(m_clear);
    connect(choose, &QPushButton::clicked, this, [this] {
        // The answer comes through a callback, and the settings window may be gone by then, hence
        // the guarded pointer. An empty answer leaves the present application as it is.
        ApplicationChooser::choose(tr("Choose an Application"), window(),
                                   [self = QPointer<AppPicker>(this)](const QString &chosen) {
                                       if (!self || chosen.isEmpty())
                                           return;
                                       self->setPath(chosen);
                                       Q_EMIT self->pathChosen(chosen);
                                   });
    });
    // Clearing takes the same route as choosing: the listener receives an empty path and stores
    // it, so the setting is emptied too.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        setPath(QString());
        Q_EMIT pathChosen(QString());
    });
    // Shows the placeholder from the start. readSettings() skips a picker whose path already
    // equals the stored one, so an unset application would otherwise leave the label blank.
    showPath();
}

void AppPicker::setPath(const QString &path)
{
    m_path = path;
    showPath();
}

void AppPicker::showPath()
{
    // Raised on every display, before the early return for an empty path, so that clearing also
    // outdates a reading still under way. If application A is shown as generation 2 and then
    // cleared as 3, A's late answer carries 2 and is dropped instead of replacing the placeholder.
    const quint64 generation = ++m_generation;
    // Only the editor may be left without an application; the terminal falls back.
    m_clear->setVisible(!m_path.isEmpty() && m_placeholder == u"None");
    if (m_path.isEmpty()) {
        m_icon->clear();
        m_icon->hide();
        m_label->setText(m_placeholder);
        m_label->setForegroundRole(QPalette::PlaceholderText);
        return;
    }
    m_icon->show();
    m_label->setForegroundRole(QPalette::WindowText);
    // The file name stands in until the entry has been read; the worker's answer then replaces it
    // with the application's own name.
    m_label->setText(QFileInfo(m_path).fileName());
    m_label->setToolTip(plainToolTip(m_path));
    // The entry is read off the main thread: the path may be anywhere.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path = m_path](const IoExecutor::Token &) { return readAppLook(path); },
        [this, generation](const AppLook &look) {
            if (generation != m_generation)
                return;
            m_label->setText(look.name);
            // A theme without the named icon yields the generic executable icon, so the space
            // beside the name is not left empty.
            m_icon->setPixmap(
                QIcon::fromTheme(look.iconName, QIcon::fromTheme(u"application-x-executable"_s))
                    .pixmap(16, 16));
        });
}

// The order matters: readSettings() uses the controls of both tabs through their pointers, so the
// two pages must be built before it first runs.
SettingsWindow::SettingsWindow(Settings &settings, Updater &updater, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_updater(updater)
{
    setObjectName(u"settingsWindow"_s);
    setWindowTitle(tr("Settings"));
    setModal(false);
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(u"settingsTabs"_s);
    tabs->addTab(makeGeneralTab(), QIcon::fromTheme(u"preferences-system"_s), tr("General"));
    tabs->addTab(makeIntegrationsTab(), QIcon::fromTheme(u"applications-other"_s),
                 tr("Integrations"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(tabs);
    resize(600, 510);
    readSettings();
    // The changed key is ignored and everything is read again. That keeps the controls in step
    // without a table of which key belongs to which control.
    connect(&m_settings, &Settings::changed, this, [this](const QString &) { readSettings(); });
}

// Ties a check box to a boolean key in both directions: the connection writes the user's changes,
// and the entry in m_toggles lets readSettings() set the box. The box starts unchecked here and
// gets its stored state only with that reading. The key also serves as the object name.
void SettingsWindow::bindToggle(QCheckBox *box, const QString &key)
{
    box->setObjectName(key);
    m_toggles.append({box, key});
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
        if (!m_reading)
            m_settings.setValue(key, on);
    });
}

QWidget *SettingsWindow::makeGeneralTab()
{
    // Made without a parent; adding it as a tab hands it to the tab widget, which then owns it and
    // all its controls.
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);

    m_newWindowFolder = new FolderPicker(page);
    m_newWindowFolder->setObjectName(SettingsKey::newWindowFolder);
    connect(m_newWindowFolder, &FolderPicker::pathChosen, this, [this](const QString &path) {
        m_settings.setValue(SettingsKey::newWindowFolder, path);
    });
    form->addRow(tr("New windows open:"), m_newWindowFolder);

    m_appIconStyle = new QComboBox(page);
    m_appIconStyle->setObjectName(u"appIconStyle"_s);
    // Each entry pairs a translated label with the raw value that is stored, so the setting does
    // not depend on the language or on the order of the entries.
    m_appIconStyle->addItem(tr("Automatic"), u"automatic"_s);
    m_appIconStyle->addItem(tr("Glass"), u"glass"_s);
    m_appIconStyle->addItem(tr("Green"), u"green"_s);
    m_appIconStyle->setToolTip(tr("Automatic: glass in Light mode, green in Dark mode"));
    // Connected after the entries are added: the first addItem() moves the current index from -1
    // to 0, and an earlier connection would take that for a choice and store "automatic".
    connect(m_appIconStyle, &QComboBox::currentIndexChanged, this, [this] {
        // Returning here also skips applying the icon, so a mere reading of the settings does not
        // set the application icon again.
        if (m_reading)
            return;
        const QString raw = m_appIconStyle->currentData().toString();
        m_settings.setValue(u"appIconStyle"_s, raw);
        applyAppIconStyle(appIconStyleFromRawValue(raw).value_or(AppIconStyle::Automatic));
    });
    form->addRow(tr("App icon:"), m_appIconStyle);

    m_defaultViewMode = new QComboBox(page);
    m_defaultViewMode->setObjectName(SettingsKey::defaultViewMode);
    m_defaultViewMode->addItem(tr("As Icons"), u"icons"_s);
    m_defaultViewMode->addItem(tr("As List"), u"list"_s);
    m_defaultViewMode->addItem(tr("As Columns"), u"columns"_s);
    m_defaultViewMode->addItem(tr("As Gallery"), u"gallery"_s);
    // As with the icon style, connected only once the entries exist, so filling the box stores
    // nothing.
    connect(m_defaultViewMode, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_reading)
            m_settings.setValue(SettingsKey::defaultViewMode, m_defaultViewMode->currentData());
    });
    form->addRow(tr("Default view:"), m_defaultViewMode);

    auto *hidden = new QCheckBox(tr("Show hidden files"), page);
    bindToggle(hidden, SettingsKey::showHiddenFiles);
    form->addRow(hidden);
    auto *viewer =
        new QCheckBox(tr("Open pictures, videos, PDFs and text in Vorel’s viewer"), page);
    viewer->setToolTip(tr("Off: they open in their usual app. Ctrl+Alt+O always does that."));
    bindToggle(viewer, SettingsKey::useBuiltInViewer);
    form->addRow(viewer);
    auto *foldersFirst = new QCheckBox(tr("Keep folders on top"), page);
    bindToggle(foldersFirst, SettingsKey::foldersFirst);
    form->addRow(foldersFirst);
    auto *sizes = new QCheckBox(tr("Calculate folder sizes in list view"), page);
    bindToggle(sizes, SettingsKey::calculateFolderSizes);
    form->addRow(sizes);
    form->addRow(makeNote(tr("Folder sizes are calculated for drives on this computer only, "
                             "never for network drives."),
                          page));

    m_checksForUpdates = new QCheckBox(tr("Check for updates automatically"), page);
    m_checksForUpdates->setObjectName(u"checksForUpdates"_s);
    // Set before the connection below, so showing the updater's present state neither calls the
    // updater nor writes the key.
    m_checksForUpdates->setChecked(m_updater.automaticallyChecksForUpdates());
    connect(m_checksForUpdates, &QCheckBox::toggled, this, [this](bool on) {
        // The flag is the updater's; the key carries it to the next launch.
        m_updater.setAutomaticallyChecksForUpdates(on);
        m_settings.setValue(SettingsKey::automaticallyChecksForUpdates, on);
    });
    form->addRow(m_checksForUpdates);
    return page;
}

QWidget *SettingsWindow::makeIntegrationsTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    m_terminal = new AppPicker(tr("Terminal"), page);
    m_terminal->setObjectName(SettingsKey::terminalApp);
    connect(m_terminal, &AppPicker::pathChosen, this,
            [this](const QString &path) { m_settings.setValue(SettingsKey::terminalApp, path); });
    form->addRow(tr("Terminal:"), m_terminal);
    m_editor = new AppPicker(tr("None"), page);
    m_editor->setObjectName(SettingsKey::editorApp);
    // Clearing the editor arrives here as well, as an empty path, which is stored like any other.
    connect(m_editor, &AppPicker::pathChosen, this,
            [this](const QString &path) { m_settings.setValue(SettingsKey::editorApp, path); });
    form->addRow(tr("Code editor:"), m_editor);
    layout->addLayout(form);

    auto *section = new QGroupBox(page);
    auto *sectionLayout = new QVBoxLayout(section);
    m_defaultViewer = new QCheckBox(tr("Use for “Show in File Manager” from Other Apps"), section);
    m_defaultViewer->setObjectName(u"isDefaultViewer"_s);
    // Read once, when the window is made: the desktop's choice is not watched.
    m_defaultViewer->setChecked(readDefaultFileViewer());
    connect(m_defaultViewer, &QCheckBox::toggled, this, [this](bool on) {
        if (auto written = writeDefaultFileViewer(on); !written)
            showErrorAlert(written.error(), this);
        Q_EMIT defaultFileViewerChanged();
    });
    sectionLayout->addWidget(m_defaultViewer);
    sectionLayout->addWidget(makeNote(
        tr("Apps that reveal files (downloads in your browser, “Show in Folder” menus) and "
           "folders opened from other apps open here instead. Apps pick this up the next time "
           "they start."),
        section));
    layout->addWidget(section);
    // The stretch takes up the spare height, so the form and the group stay at the top of the
    // page.
    layout->addStretch(1);
    return page;
}

void SettingsWindow::readSettings()
{
    // The setters below emit their change signals before they return, so the flag is up for
    // exactly as long as those handlers must stay silent.
    m_reading = true;
    m_newWindowFolder->setPath(m_settings.stringValue(SettingsKey::newWindowFolder));
    // findData() answers -1 for a value that is not in the list; the maximum turns that into 0,
    // the "Automatic" entry, rather than an empty box.
    m_appIconStyle->setCurrentIndex(
        std::max(0, m_appIconStyle->findData(appIconStyleRawValue(readAppIconStyle(m_settings)))));
    const QString mode = m_settings.stringValue(SettingsKey::defaultViewMode);
    // An unset mode counts as "list" and selects index 1. A stored value that matches no entry
    // gives -1 and ends up at index 0, "As Icons".
    const int modeIndex = m_defaultViewMode->findData(mode.isEmpty() ? u"list"_s : mode);
    m_defaultViewMode->setCurrentIndex(std::max(0, modeIndex));
    for (const auto &[box, key] : std::as_const(m_toggles))
        box->setChecked(m_settings.boolValue(key));
    // The pickers are set only when the path differs, because setting one starts another read of
    // the desktop entry and briefly shows the bare file name. Without this test, a change to an
    // unrelated key would do that to both.
    if (m_terminal->path() != m_settings.stringValue(SettingsKey::terminalApp))
        m_terminal->setPath(m_settings.stringValue(SettingsKey::terminalApp));
    if (m_editor->path() != m_settings.stringValue(SettingsKey::editorApp))
        m_editor->setPath(m_settings.stringValue(SettingsKey::editorApp));
    m_reading = false;
}

} // namespace Vorel
