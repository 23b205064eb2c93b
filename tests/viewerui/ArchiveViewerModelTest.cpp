/*
 * Runs the archive model against real archives that zip and bsdtar make in a temporary folder.
 * Creating a model starts the listing and extract starts a further run; both finish through the
 * event loop, so a test waits until the model is idle before it reads entries, problem or password
 * state. Folders the model reports after an extraction collect in m_opened, which stays empty when
 * the run fails.
 */
#include "viewerui/ArchiveViewerModel.h"

#include "platform/LocalPath.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace Vorel {

class ArchiveViewerModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void listsAndExtractsIntoNumberedFolders();
    void selectedPathsInPlainOrder();
    void encryptedZipAsksUntilTheRightPassword();
    void listingPasswordIsKeptForExtraction();
    void failedExtractionLeavesNoFolder();
    void unreadableArchiveIsTheProblem();
    void runOutlivesTheViewer();

private:
    bool makeZip(const QStringList &extra = {});
    std::shared_ptr<ArchiveViewerModel> open(const QString &name);
    static bool waitIdle(ArchiveViewerModel &model);

    // Held by pointer so init can replace it; replacing it deletes the previous folder with its
    // archives and extracted files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QUrl> m_opened;
};

namespace {

QUrl urlOf(const QString &path) { return urlFromLocalPath(QFile::encodeName(path)); }

} // namespace

// Runs before each test, so the numbering of extracted folders starts afresh. The two files hold 5
// and 2 bytes, the 7 that the total size is compared with.
void ArchiveViewerModelTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_opened.clear();
    QVERIFY(Test::writeFile(m_dir->filePath(u"src/docs/a.txt"_s), "12345"));
    QVERIFY(Test::writeFile(m_dir->filePath(u"src/B.txt"_s), "bb"));
}

bool ArchiveViewerModelTest::makeZip(const QStringList &extra)
{
    // Runs inside src so member names start at docs and B.txt, without the temporary path. Extra
    // options stand ahead of the archive name. The recursive option stores the folder docs as a
    // member of its own.
    return Test::runIn(m_dir->filePath(u"src"_s), u"zip"_s,
                       QStringList{u"-q"_s, u"-r"_s} + extra
                           + QStringList{u"../archive.zip"_s, u"docs"_s, u"B.txt"_s});
}

std::shared_ptr<ArchiveViewerModel> ArchiveViewerModelTest::open(const QString &name)
{
    // The callback holds this test object, so a run must have ended before the object goes away.
    return ArchiveViewerModel::create(urlOf(m_dir->filePath(name)),
                                      [this](const QUrl &folder) { m_opened.append(folder); });
}

bool ArchiveViewerModelTest::waitIdle(ArchiveViewerModel &model)
{
    QSignalSpy spy(&model, &ArchiveViewerModel::changed);
    // The signal also comes for changes other than the end of a run, so the state is asked again
    // after each wait. At most 100 waits of one second keep a hanging tool from blocking the test
    // for good.
    for (int i = 0; i < 100 && model.isWorking(); ++i)
        spy.wait(1000);
    return !model.isWorking();
}

void ArchiveViewerModelTest::listsAndExtractsIntoNumberedFolders()
{
    QVERIFY(makeZip());
    auto model = open(u"archive.zip"_s);
    QVERIFY(model->isWorking());
    QVERIFY(waitIdle(*model));
    QVERIFY(!model->problem());
    // Three entries are docs, docs/a.txt and B.txt, of which two are files. The tree has two top
    // rows, with the folder ahead of B.txt.
    QCOMPARE(model->entries().size(), 3);
    QCOMPARE(model->fileCount(), 2);
    QCOMPARE(model->totalSize(), 7);
    QCOMPARE(model->tree().size(), 2);
    QCOMPARE(model->tree().first().name, u"docs"_s);

    // An empty list stands for the whole archive.
    model->extract({});
    QVERIFY(model->isWorking());
    QVERIFY(waitIdle(*model));
    QCOMPARE(m_opened, QList<QUrl>{urlOf(m_dir->filePath(u"archive"_s))});
    QCOMPARE(Test::readFile(m_dir->filePath(u"archive/docs/a.txt"_s)), "12345");

    // The folder "archive" exists from the first run, so this one goes to "archive 2" and leaves
    // the earlier result alone.
    model->extract({u"docs"_s});
    QVERIFY(waitIdle(*model));
    QCOMPARE(m_opened.last(), urlOf(m_dir->filePath(u"archive 2"_s)));
    QVERIFY(QFileInfo::exists(m_dir->filePath(u"archive 2/docs/a.txt"_s)));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(u"archive 2/B.txt"_s)));
    QVERIFY(!model->problem());
}

void ArchiveViewerModelTest::selectedPathsInPlainOrder()
{
    QVERIFY(makeZip());
    auto model = open(u"archive.zip"_s);
    // The order ignores no case, so B comes before a. The last two show that accents are compared
    // in a normalised form: U+00E9 equals e with U+0301, the beginning of the longer name, and so
    // goes first. Raw code units would put e ahead of U+00E9 and swap them.
    model->setSelection({u"a"_s, u"B"_s, u"docs/a.txt"_s, u"\u00e9"_s, u"e\u0301x"_s});
    QCOMPARE(model->selectedPaths(),
             (QStringList{u"B"_s, u"a"_s, u"docs/a.txt"_s, u"\u00e9"_s, u"e\u0301x"_s}));
    // The selection was set while the listing still ran; let that run end before the folder is
    // replaced.
    QVERIFY(waitIdle(*model));
}

void ArchiveViewerModelTest::encryptedZipAsksUntilTheRightPassword()
{
    // Zip encryption covers the contents but not the names, so the listing succeeds and the
    // password is first missed on extraction.
    QVERIFY(makeZip({u"-P"_s, u"open sesame"_s}));
    auto model = open(u"archive.zip"_s);
    QVERIFY(waitIdle(*model));
    QVERIFY(!model->problem());
    QVERIFY(!model->isAskingPassword());

    model->extract({u"docs"_s});
    QVERIFY(waitIdle(*model));
    QVERIFY(model->isAskingPassword());
    QVERIFY(!model->problem());
    QVERIFY(m_opened.isEmpty());
    QVERIFY(!QFileInfo::exists(m_dir->filePath(u"archive"_s)));

    // Follows the steps of the prompt: store the text, close the question, submit. Submitting
    // takes the password out of the model at once, and a wrong one leads back to the question, not
    // to a problem.
    model->setPassword(u"wrong"_s);
    model->setAskingPassword(false);
    model->submitPassword();
    QCOMPARE(model->password(), QString());
    QVERIFY(waitIdle(*model));
    QVERIFY(model->isAskingPassword());
    QVERIFY(!model->problem());
    QVERIFY(m_opened.isEmpty());

    model->setPassword(u"open sesame"_s);
    model->setAskingPassword(false);
    model->submitPassword();
    QVERIFY(waitIdle(*model));
    QVERIFY(!model->isAskingPassword());
    QCOMPARE(m_opened, QList<QUrl>{urlOf(m_dir->filePath(u"archive"_s))});
    QCOMPARE(Test::readFile(m_dir->filePath(u"archive/docs/a.txt"_s)), "12345");
    // The retry repeats the request that failed, which was for docs alone.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(u"archive/B.txt"_s)));

    // The accepted password serves the next extraction without asking.
    model->extract({});
    QVERIFY(waitIdle(*model));
    QVERIFY(!model->isAskingPassword());
    QCOMPARE(m_opened.last(), urlOf(m_dir->filePath(u"archive 2"_s)));
}

void ArchiveViewerModelTest::listingPasswordIsKeptForExtraction()
{
    // The password looks like an option, so the test fails if it is read as one on its way to the
    // extraction.
    QVERIFY(makeZip({u"-P"_s, u"-x"_s}));
    auto model = open(u"archive.zip"_s);
    QVERIFY(waitIdle(*model));
    // Listing with a password keeps it, so the extraction below has nothing to ask.
    model->load(u"-x"_s);
    QVERIFY(waitIdle(*model));
    QVERIFY(!model->problem());
    model->extract({u"B.txt"_s});
    QVERIFY(waitIdle(*model));
    QVERIFY(!model->isAskingPassword());
    QCOMPARE(Test::readFile(m_dir->filePath(u"archive/B.txt"_s)), "bb");
}

void ArchiveViewerModelTest::failedExtractionLeavesNoFolder()
{
    QVERIFY(Test::writeFile(m_dir->filePath(u"src/big.bin"_s), QByteArray(400000, 'x')));
    QVERIFY(Test::runIn(m_dir->filePath(u"src"_s), u"/usr/bin/bsdtar"_s,
                        {u"-czf"_s, u"../archive.tar.gz"_s, u"docs"_s, u"big.bin"_s, u"B.txt"_s}));
    auto model = open(u"archive.tar.gz"_s);
    QVERIFY(waitIdle(*model));
    // docs, docs/a.txt, big.bin and B.txt.
    QCOMPARE(model->entries().size(), 4);

    // Cut the archive short after listing: the tool fails part-way.
    QFile file(m_dir->filePath(u"archive.tar.gz"_s));
    // Half a gzip stream ends too early for the unpacking tool. The entries were read before the
    // cut, so only the extraction meets it.
    QVERIFY(file.resize(file.size() / 2));
    model->extract({});
    QVERIFY(waitIdle(*model));
    QVERIFY(model->problem());
    QCOMPARE(model->problem()->kind, ArchiveProblem::Kind::unreadable);
    QVERIFY(!model->isAskingPassword());
    QVERIFY(m_opened.isEmpty());
    // Whatever was unpacked before the failure is gone too, so a half-filled folder is not taken
    // for a result.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(u"archive"_s)));
}

void ArchiveViewerModelTest::unreadableArchiveIsTheProblem()
{
    QVERIFY(Test::writeFile(m_dir->filePath(u"bad.7z"_s), QByteArray(1000, '\x07')));
    auto model = open(u"bad.7z"_s);
    QVERIFY(waitIdle(*model));
    QVERIFY(model->problem());
    QCOMPARE(model->problem()->kind, ArchiveProblem::Kind::unreadable);
    // The tool's name at the start of its error output is not part of the message.
    QVERIFY(!model->problem()->message.startsWith(u"bsdtar"_s));
    QVERIFY(!model->isAskingPassword());
    QVERIFY(model->entries().isEmpty());
}

void ArchiveViewerModelTest::runOutlivesTheViewer()
{
    QVERIFY(makeZip());
    // Watches the model without keeping it alive. After the block, only the running extraction can
    // still hold it.
    std::weak_ptr<ArchiveViewerModel> weak;
    {
        auto model = open(u"archive.zip"_s);
        QVERIFY(waitIdle(*model));
        model->extract({});
        weak = model;
    }
    // The run keeps the model and still opens its folder.
    QTRY_VERIFY_WITH_TIMEOUT(!m_opened.isEmpty(), 60000);
    // Waiting for the release also makes sure that no run is left which could call back into this
    // test.
    QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 60000);
    QVERIFY(QFileInfo::exists(m_dir->filePath(u"archive/B.txt"_s)));
}

} // namespace Vorel

// No widgets are made, so a core application is enough; it supplies the event loop the runs need.
QTEST_GUILESS_MAIN(Vorel::ArchiveViewerModelTest)
#include "ArchiveViewerModelTest.moc"
