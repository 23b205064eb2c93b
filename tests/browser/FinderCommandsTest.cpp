#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "model/Settings.h"
#include "operations/TransferPlan.h"
#include "operations/TransferQueue.h"
#include "support/IsolatedHome.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"
#include "views/FileContentView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

constexpr int loadTimeout = 20000;

// Keeps both items of every clash: the tests move into new, empty folders.
class KeepBothResolver final : public ConflictResolver
{
public:
    ConflictAnswer ask(const TransferPlan::Conflict &) override
    {
        return ConflictAnswer{ConflictResolution::keepBoth, true};
    }
};

bool writeImage(const QString &path, int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image.save(path, format);
}

QString readBackgroundKey(const QString &key)
{
    QProcess tool;
    tool.start(u"/usr/bin/gsettings"_s, {u"get"_s, u"org.gnome.desktop.background"_s, key});
    if (!tool.waitForFinished(30000))
        return QString();
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    return printed.size() >= 2 ? printed.mid(1, printed.size() - 2) : QString();
}

} // namespace

class FinderCommandsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void validation_data();
    void validation();
    void getInfoTakesTenOrTheFolder();
    void makeAliasSelectsTheAlias();
    void showOriginal_data();
    void showOriginal();
    void uncompressListsTheLiftedFolder();
    void newFolderWithSelectionRenamesAfterTheMove();
    void rotateRightTurnsTheImage();
    void createPdfSelectsThePdf();
    void convertWithoutTypeChangesNothing();
    void desktopPictureTakesTheFirstImage();

private:
    BrowserWindowController *open();
    void select(BrowserWindowController *window, const QStringList &names);
    QStringList selectedNames(BrowserWindowController *window) const;
    QString path(const QString &name) const { return QDir(m_folder).filePath(name); }
    QStringList folderNames() const
    {
        return QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }

    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    std::unique_ptr<TransferQueue> m_queue;
    KeepBothResolver m_resolver;
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    QList<QList<QUrl>> m_getInfoCalls;
    QString m_folder;
};

void FinderCommandsTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_folder = m_home->filePath(u"home/Work"_s);
    QVERIFY(QDir().mkpath(m_folder));
    QVERIFY(Test::writeFile(path(u"notes.txt"_s), "notes\n"));
    QVERIFY(writeImage(path(u"wide.jpg"_s), 40, 20, "JPEG"));
    QVERIFY(writeImage(path(u"dot.png"_s), 8, 8, "PNG"));
    QVERIFY(QDir().mkpath(path(u"Photos"_s)));
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
    m_queue = std::make_unique<TransferQueue>();
    m_getInfoCalls.clear();
}

void FinderCommandsTest::cleanup()
{
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    QTRY_VERIFY_WITH_TIMEOUT(m_queue->isEmpty(), loadTimeout);
    m_queue.reset();
    m_shell.reset();
    m_settings.reset();
    m_home.reset();
}

BrowserWindowController *FinderCommandsTest::open()
{
    BrowserServices services;
    services.settings = m_settings.get();
    services.panes.settings = m_settings.get();
    services.panes.shell = m_shell.get();
    services.panes.fileOperations = &m_fileOperations;
    services.panes.viewer = &m_viewer;
    services.transfers = m_queue.get();
    services.conflictResolver = &m_resolver;
    services.showGetInfo = [this](const QList<QUrl> &urls) { m_getInfoCalls.append(urls); };
    WindowState state{m_folder, {}, u"list"_s, true, false};
    auto *window = BrowserWindowController::showBrowserWindow(state, services);
    for (PaneViewController *pane : window->panes()->allPanes())
        QTest::qWaitFor([pane] { return !pane->isLoading(); }, loadTimeout);
    return window;
}

void FinderCommandsTest::select(BrowserWindowController *window, const QStringList &names)
{
    QSet<QUrl> urls;
    for (const QString &name : names)
        urls.insert(QUrl::fromLocalFile(path(name)));
    window->activePane()->selectURLs(urls);
}

QStringList FinderCommandsTest::selectedNames(BrowserWindowController *window) const
{
    QStringList names;
    for (const FileItem &item : window->activeSelectedItems())
        names.append(item.name);
    names.sort();
    return names;
}

void FinderCommandsTest::validation_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("enabled");

    const QStringList none;
    QTest::newRow("make alias: nothing") << none << u"makeAlias"_s << false;
    QTest::newRow("make alias: a file") << QStringList{u"notes.txt"_s} << u"makeAlias"_s << true;
    QTest::newRow("create PDF: nothing") << none << u"createPDF"_s << false;
    QTest::newRow("show original: a file")
        << QStringList{u"notes.txt"_s} << u"showOriginal"_s << false;
    QTest::newRow("show original: a link") << QStringList{u"link"_s} << u"showOriginal"_s << true;
    QTest::newRow("show original: link and file")
        << QStringList{u"link"_s, u"notes.txt"_s} << u"showOriginal"_s << false;
    QTest::newRow("new folder with selection: nothing")
        << none << u"newFolderWithSelection"_s << false;
    QTest::newRow("new folder with selection: two")
        << QStringList{u"notes.txt"_s, u"Photos"_s} << u"newFolderWithSelection"_s << true;
    QTest::newRow("uncompress: an archive")
        << QStringList{u"pack.ZIP"_s} << u"uncompress"_s << true;
    QTest::newRow("uncompress: archive and text")
        << QStringList{u"pack.ZIP"_s, u"notes.txt"_s} << u"uncompress"_s << false;
    QTest::newRow("rotate: images")
        << QStringList{u"wide.jpg"_s, u"dot.png"_s} << u"rotateRight"_s << true;
    QTest::newRow("rotate: image and text")
        << QStringList{u"wide.jpg"_s, u"notes.txt"_s} << u"rotateLeft"_s << false;
    QTest::newRow("convert: nothing") << none << u"convertImage"_s << false;
    QTest::newRow("desktop picture: a folder")
        << QStringList{u"Photos"_s} << u"setDesktopPicture"_s << false;
}

void FinderCommandsTest::validation()
{
    QFETCH(QStringList, selection);
    QFETCH(QString, action);
    QFETCH(bool, enabled);
    QVERIFY(QFile::link(path(u"notes.txt"_s), path(u"link"_s)));
    QVERIFY(Test::writeFile(path(u"pack.ZIP"_s), "PK"));
    BrowserWindowController *window = open();
    select(window, selection);
    QCOMPARE(window->activeSelectedItems().size(), selection.size());
    QVERIFY(window->respondsTo(action));
    QAction item;
    item.setObjectName(action);
    item.setEnabled(true);
    window->validate(item);
    QCOMPARE(item.isEnabled(), enabled);
}

void FinderCommandsTest::getInfoTakesTenOrTheFolder()
{
    for (int i = 0; i < 12; ++i)
        QVERIFY(Test::writeFile(path(u"item %1.txt"_s.arg(i, 2, 10, QLatin1Char('0'))), "x"));
    BrowserWindowController *window = open();
    window->perform(u"getInfo"_s, {});
    QCOMPARE(m_getInfoCalls.size(), 1);
    QCOMPARE(m_getInfoCalls.last(), QList<QUrl>{window->activePane()->currentFolder()});

    QStringList names;
    for (int i = 0; i < 12; ++i)
        names.append(u"item %1.txt"_s.arg(i, 2, 10, QLatin1Char('0')));
    select(window, names);
    window->perform(u"getInfo"_s, {});
    QCOMPARE(m_getInfoCalls.size(), 2);
    QCOMPARE(m_getInfoCalls.last().size(), 10);
}

void FinderCommandsTest::makeAliasSelectsTheAlias()
{
    BrowserWindowController *window = open();
    select(window, {u"notes.txt"_s});
    window->perform(u"makeAlias"_s, {});
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window), QStringList{u"notes.txt alias"_s},
                              loadTimeout);
    QCOMPARE(QFileInfo(path(u"notes.txt alias"_s)).symLinkTarget(), path(u"notes.txt"_s));
}

void FinderCommandsTest::showOriginal_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("dangling link alerts") << true;
    QTest::newRow("link to another folder navigates") << false;
}

void FinderCommandsTest::showOriginal()
{
    QFETCH(bool, dangling);
    const QString target = path(u"Photos/beach.png"_s);
    QVERIFY(writeImage(target, 4, 4, "PNG"));
    QVERIFY(QFile::link(dangling ? path(u"gone.png"_s) : target, path(u"X"_s)));
    BrowserWindowController *window = open();
    select(window, {u"X"_s});
    window->perform(u"showOriginal"_s, {});
    if (dangling) {
        QMessageBox *alert = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (alert = window->findChild<QMessageBox *>(u"originalMissingAlert"_s)) != nullptr,
            loadTimeout);
        QCOMPARE(alert->text(), u"The original of \u201CX\u201D can\u2019t be found."_s);
        QCOMPARE(window->activePane()->location(), QUrl::fromLocalFile(m_folder));
        alert->close();
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(window->activePane()->location(),
                              QUrl::fromLocalFile(path(u"Photos"_s)), loadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(window->selectedURLs(), QList<QUrl>{QUrl::fromLocalFile(target)},
                              loadTimeout);
}

void FinderCommandsTest::uncompressListsTheLiftedFolder()
{
    // An archive whose one top folder has the archive's name: it is lifted out.
    QVERIFY(QDir().mkpath(m_home->filePath(u"src/photos"_s)));
    QVERIFY(Test::writeFile(m_home->filePath(u"src/photos/a.txt"_s), "a"));
    QProcess tar;
    tar.setWorkingDirectory(m_home->filePath(u"src"_s));
    tar.start(u"bsdtar"_s, {u"-a"_s, u"-cf"_s, path(u"photos.zip"_s), u"photos"_s});
    QVERIFY(tar.waitForFinished(30000));
    QCOMPARE(tar.exitCode(), 0);
    BrowserWindowController *window = open();
    select(window, {u"photos.zip"_s});
    window->perform(u"uncompress"_s, {});
    const auto listed = [window] {
        const QList<FileItem> items = window->activePane()->visibleItems();
        return std::any_of(items.cbegin(), items.cend(), [](const FileItem &item) {
            return item.name == u"photos" && item.isFolder;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed(), loadTimeout);
    QVERIFY(QFileInfo::exists(path(u"photos/a.txt"_s)));
}

void FinderCommandsTest::newFolderWithSelectionRenamesAfterTheMove()
{
    // A big folder: its listing takes long enough that a fixed delay would miss it.
    for (int i = 0; i < 10000; ++i) {
        QFile file(path(u"f%1"_s.arg(i, 5, 10, QLatin1Char('0'))));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    BrowserWindowController *window = open();
    select(window, {u"notes.txt"_s, u"wide.jpg"_s});
    window->perform(u"newFolderWithSelection"_s, {});
    const QString folder = u"New Folder With Items"_s;
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window), QStringList{folder}, 60000);
    const auto editors = window->activePane()->content()->focusView()->findChildren<QLineEdit *>();
    QVERIFY(std::any_of(editors.cbegin(), editors.cend(), [&folder](QLineEdit *editor) {
        return editor->isVisible() && editor->text() == folder;
    }));
    QVERIFY(QFileInfo::exists(path(folder + u"/notes.txt"_s)));
    QVERIFY(QFileInfo::exists(path(folder + u"/wide.jpg"_s)));
    QVERIFY(!QFileInfo::exists(path(u"notes.txt"_s)));
}

void FinderCommandsTest::rotateRightTurnsTheImage()
{
    BrowserWindowController *window = open();
    select(window, {u"wide.jpg"_s});
    window->perform(u"rotateRight"_s, {});
    QTRY_COMPARE_WITH_TIMEOUT(QImageReader(path(u"wide.jpg"_s)).size(), QSize(20, 40), loadTimeout);
}

void FinderCommandsTest::createPdfSelectsThePdf()
{
    BrowserWindowController *window = open();
    select(window, {u"wide.jpg"_s, u"dot.png"_s});
    window->perform(u"createPDF"_s, {});
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window), QStringList{u"Combined.pdf"_s}, loadTimeout);
}

void FinderCommandsTest::convertWithoutTypeChangesNothing()
{
    BrowserWindowController *window = open();
    select(window, {u"dot.png"_s});
    const QStringList before = folderNames();
    window->perform(u"convertImage"_s, {});
    window->perform(u"convertImage"_s, QVariant(u"text/plain"_s));
    // A conversion that did run would show up in the same time.
    window->perform(u"convertImage"_s, QVariant(u"image/jpeg"_s));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path(u"dot.jpg"_s)), loadTimeout);
    QStringList expected = before;
    expected.append(u"dot.jpg"_s);
    expected.sort();
    QCOMPARE(folderNames(), expected);
}

void FinderCommandsTest::desktopPictureTakesTheFirstImage()
{
    Test::ScopedEnvironment environment;
    environment.set("GSETTINGS_BACKEND", u"keyfile"_s);
    environment.set("XDG_CONFIG_HOME", m_home->filePath(u"gsettings-config"_s));
    environment.set("XDG_CURRENT_DESKTOP", u"GNOME"_s);
    BrowserWindowController *window = open();
    select(window, {u"notes.txt"_s, u"dot.png"_s});
    window->perform(u"setDesktopPicture"_s, {});
    const QString expected = QString::fromUtf8(QUrl::fromLocalFile(path(u"dot.png"_s)).toEncoded());
    QTRY_COMPARE_WITH_TIMEOUT(readBackgroundKey(u"picture-uri"_s), expected, loadTimeout);
}

QTEST_MAIN(FinderCommandsTest)
#include "FinderCommandsTest.moc"
