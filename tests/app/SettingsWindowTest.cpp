/*
 * Drives the settings window through its child widgets and checks both directions of a binding: a
 * widget's change reaches Settings, and a value written to Settings shows in the open window.
 * Before each test init() builds a fresh isolated home, settings, updater and window, and
 * cleanup() takes them down in reverse. The default-viewer test reads mimeapps.list in the
 * isolated configuration folder instead, and the update test compares the updater as well as the
 * stored key.
 */
#include "app/SettingsWindow.h"

#include "app/AppDelegate.h"
#include "desktop/Updater.h"
#include "model/Settings.h"
#include "support/IsolatedHome.h"
#include "support/TestFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

QString mimeAppsList(const IsolatedHome &home)
{
    return QString::fromUtf8(Test::readFile(home.configHome() + u"/mimeapps.list"_s));
}

} // namespace

class SettingsWindowTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void tabsAndRows();
    void togglesWriteAndFollowTheirKeys_data();
    void togglesWriteAndFollowTheirKeys();
    void pickersWriteAndFollowTheirKeys();
    void editorCanBeClearedTerminalCannot();
    void defaultViewerToggle();
    void updateCheckFlag();

private:
    // Declared in the order they are built on one another, so that implicit destruction, which
    // runs backwards, also ends the window first and the home last.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<SettingsWindow> m_window;
};

void SettingsWindowTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    // Vorel's own entry, so that it can be the folder handler.
    QVERIFY(Test::writeFile(m_home->dataHome() + u"/applications/app.vorel.Vorel.desktop"_s,
                            "[Desktop Entry]\nType=Application\nName=Vorel\nExec=vorel %U\n"
                            "MimeType=inode/directory;\n"));
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_updater = makeUpdater(u"1.0.0"_s);
    m_window = std::make_unique<SettingsWindow>(*m_settings, *m_updater);
}

void SettingsWindowTest::cleanup()
{
    // The window was constructed on references to the updater and the settings, so it has to go
    // before them.
    m_window.reset();
    m_updater.reset();
    m_settings.reset();
    m_home.reset();
}

void SettingsWindowTest::tabsAndRows()
{
    QCOMPARE(m_window->windowTitle(), u"Settings"_s);
    QVERIFY(!m_window->isModal());
    auto *tabs = m_window->findChild<QTabWidget *>();
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), u"General"_s);
    QCOMPARE(tabs->tabText(1), u"Integrations"_s);
    auto *viewMode = m_window->findChild<QComboBox *>(u"defaultViewMode"_s);
    // Joining text and data, as in "As List=list", lets one comparison cover the labels, the
    // stored values and their order.
    QStringList modes;
    for (int i = 0; i < viewMode->count(); ++i)
        modes.append(viewMode->itemText(i) + u"="_s + viewMode->itemData(i).toString());
    QCOMPARE(modes, (QStringList{u"As Icons=icons"_s, u"As List=list"_s, u"As Columns=columns"_s,
                                 u"As Gallery=gallery"_s}));
    // Linux shows every extension: no such toggle.
    for (QCheckBox *box : m_window->findChildren<QCheckBox *>())
        QVERIFY(!box->text().contains(u"extensions"_s));
}

void SettingsWindowTest::togglesWriteAndFollowTheirKeys_data()
{
    // The same string is the settings key and the object name of the check box, so one column is
    // enough.
    QTest::addColumn<QString>("key");
    QTest::newRow("hidden files") << u"showHiddenFiles"_s;
    QTest::newRow("built-in viewer") << u"useBuiltInViewer"_s;
    QTest::newRow("folders first") << u"foldersFirst"_s;
    QTest::newRow("folder sizes") << u"calculateFolderSizes"_s;
}

void SettingsWindowTest::togglesWriteAndFollowTheirKeys()
{
    QFETCH(QString, key);
    auto *box = m_window->findChild<QCheckBox *>(key);
    QVERIFY(box);
    // The starting value is read, not assumed, so a row works whether its default is on or off.
    const bool initial = m_settings->boolValue(key);
    QCOMPARE(box->isChecked(), initial);
    box->click();
    QCOMPARE(m_settings->boolValue(key), !initial);
    QVERIFY(m_settings->isStored(key));
    // A change made elsewhere (the View menu) shows in the open window.
    m_settings->setValue(key, initial);
    // Compared without polling: the box has to follow before setValue() returns.
    QCOMPARE(box->isChecked(), initial);
}

void SettingsWindowTest::pickersWriteAndFollowTheirKeys()
{
    auto *viewMode = m_window->findChild<QComboBox *>(u"defaultViewMode"_s);
    QCOMPARE(viewMode->currentData().toString(), u"list"_s);
    // setCurrentIndex() emits currentIndexChanged() but not activated(), so a write tied to
    // activated() alone would not happen here.
    viewMode->setCurrentIndex(viewMode->findData(u"gallery"_s));
    QCOMPARE(m_settings->stringValue(SettingsKey::defaultViewMode), u"gallery"_s);

    auto *icon = m_window->findChild<QComboBox *>(u"appIconStyle"_s);
    QCOMPARE(icon->currentData().toString(), u"automatic"_s);
    icon->setCurrentIndex(icon->findData(u"green"_s));
    QCOMPARE(m_settings->stringValue(u"appIconStyle"_s), u"green"_s);

    auto *folder = m_window->findChild<FolderPicker *>(u"newWindowFolder"_s);
    auto *label = folder->findChild<QLabel *>(u"pathLabel"_s);
    QCOMPARE(label->text(), u"~"_s);
    // The folder is never created, so the shortened form with "~" must not depend on its
    // existence.
    m_settings->setValue(SettingsKey::newWindowFolder, m_home->home() + u"/Projects"_s);
    QCOMPARE(label->text(), u"~/Projects"_s);
}

void SettingsWindowTest::editorCanBeClearedTerminalCannot()
{
    // An editor that is a desktop entry, shown by its name.
    const QString entry = m_home->dataHome() + u"/applications/writer.desktop"_s;
    // The entry's Name differs from its file name, so a label taken from "writer.desktop" would
    // not pass for "Writer Pad".
    QVERIFY(Test::writeFile(entry, "[Desktop Entry]\nType=Application\nName=Writer Pad\n"
                                   "Exec=writer %F\n"));
    // Both keys are emptied first, so the checks below do not depend on the registered defaults.
    m_settings->setValue(SettingsKey::editorApp, QString());
    m_settings->setValue(SettingsKey::terminalApp, QString());
    auto *editor = m_window->findChild<AppPicker *>(u"editorApp"_s);
    auto *terminal = m_window->findChild<AppPicker *>(u"terminalApp"_s);
    auto *editorLabel = editor->findChild<QLabel *>(u"pathLabel"_s);
    auto *clear = editor->findChild<QPushButton *>(u"clearButton"_s);
    auto *terminalClear = terminal->findChild<QPushButton *>(u"clearButton"_s);
    QCOMPARE(editorLabel->text(), u"None"_s);
    // isHidden() is asked because the window is never shown: isVisible() would be false for each
    // child, while isHidden() tells whether the button itself was hidden.
    QVERIFY(clear->isHidden());
    QCOMPARE(terminal->findChild<QLabel *>(u"pathLabel"_s)->text(), u"Terminal"_s);

    m_settings->setValue(SettingsKey::editorApp, entry);
    // The name may arrive after setValue() has returned, so the label is polled for up to ten
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(editorLabel->text(), u"Writer Pad"_s, 10000);
    QVERIFY(!clear->isHidden());
    clear->click();
    QCOMPARE(m_settings->stringValue(SettingsKey::editorApp), QString());
    QCOMPARE(editorLabel->text(), u"None"_s);
    QVERIFY(clear->isHidden());

    // A plain path is shown by its last part: "/usr/bin/xterm" becomes "xterm".
    m_settings->setValue(SettingsKey::terminalApp, u"/usr/bin/xterm"_s);
    QTRY_COMPARE_WITH_TIMEOUT(terminal->findChild<QLabel *>(u"pathLabel"_s)->text(), u"xterm"_s,
                              10000);
    // A value is set here, the state in which the editor's clear button appeared, yet the
    // terminal's must stay hidden.
    QVERIFY(terminalClear->isHidden());
}

void SettingsWindowTest::defaultViewerToggle()
{
    auto *box = m_window->findChild<QCheckBox *>(u"isDefaultViewer"_s);
    QVERIFY(box);
    QVERIFY(!box->isChecked());
    QVERIFY(box->text().contains(u"Show in File Manager"_s));
    box->click();
    // Setting the default relies on the desktop entry that init() wrote, which declares
    // inode/directory.
    QVERIFY(mimeAppsList(*m_home).contains(u"inode/directory=app.vorel.Vorel.desktop"_s));
    box->click();
    // Removed, not written empty.
    QVERIFY(!mimeAppsList(*m_home).contains(u"inode/directory"_s));
}

void SettingsWindowTest::updateCheckFlag()
{
    auto *box = m_window->findChild<QCheckBox *>(u"checksForUpdates"_s);
    QCOMPARE(box->isChecked(), m_updater->automaticallyChecksForUpdates());
    const bool initial = box->isChecked();
    box->click();
    // The updater and the stored key must both flip with the one click, or the choice would differ
    // between them.
    QCOMPARE(m_updater->automaticallyChecksForUpdates(), !initial);
    QCOMPARE(m_settings->boolValue(SettingsKey::automaticallyChecksForUpdates), !initial);
}

QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
