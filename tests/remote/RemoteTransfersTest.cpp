#include "remote/RemoteTransfers.h"

#include "model/Settings.h"
#include "remote/RemoteBrowserModel.h"
#include "support/IsolatedHome.h"
#include "support/ScriptedRemoteSession.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Test::ScriptedRemoteSession;

namespace {

RemoteEntry entry(const QString &folder, const QString &name, qint64 size = 0)
{
    RemoteEntry e;
    e.name = name;
    e.path = folder + u'/' + name;
    e.size = size;
    return e;
}

} // namespace

// An upload's clash questions go by the names of the folder it sends into: when the
// folder shown has not been listed yet (it is loading, or its listing failed), the names
// at hand are another folder's or none, and a clash there would be written over unasked.
class RemoteTransfersTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void uploadReadsTheDestinationsOwnNames_data();
    void uploadReadsTheDestinationsOwnNames();
    void uploadSendsNothingWhenTheDestinationCannotBeListed();

private:
    // A model showing "/b" whose names are not yet known, as `state` says: "loading"
    // (the folder shown before, "/a", is listed), "failed" (its listing failed) or
    // "unlisted" (never listed).
    std::shared_ptr<RemoteBrowserModel> modelWithoutNames(const QString &state);
    // A local file "x" to send.
    QUrl localFile();

    std::unique_ptr<Test::IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::shared_ptr<ScriptedRemoteSession> m_session;
    std::unique_ptr<QTemporaryDir> m_local;
};

void RemoteTransfersTest::init()
{
    m_home = std::make_unique<Test::IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_session = std::make_shared<ScriptedRemoteSession>();
    m_local = std::make_unique<QTemporaryDir>();
}

void RemoteTransfersTest::cleanup()
{
    m_session.reset();
    m_local.reset();
    m_settings.reset();
    m_home.reset();
}

std::shared_ptr<RemoteBrowserModel> RemoteTransfersTest::modelWithoutNames(const QString &state)
{
    if (state == u"unlisted")
        return RemoteBrowserModel::create(m_session, u"/b"_s, m_settings.get());
    auto model = RemoteBrowserModel::create(m_session, u"/a"_s, m_settings.get());
    model->listCurrentFolder();
    m_session->answerListing(0, {entry(u"/a"_s, u"other"_s)});
    if (!QTest::qWaitFor([&] { return !model->busyMessage(); }, 10000))
        return nullptr;
    model->goTo(u"/b"_s, true);
    if (state == u"failed") {
        m_session->fail(1, RemoteError::failed(u"Permission denied"_s));
        if (!QTest::qWaitFor([&] { return model->failure().has_value(); }, 10000))
            return nullptr;
        model->clearFailure();
    }
    return model;
}

QUrl RemoteTransfersTest::localFile()
{
    const QString path = m_local->filePath(u"x"_s);
    return Test::writeFile(path, "local") ? QUrl::fromLocalFile(path) : QUrl();
}

void RemoteTransfersTest::uploadReadsTheDestinationsOwnNames_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("folder shown still loading") << u"loading"_s;
    QTest::newRow("listing of the folder shown failed") << u"failed"_s;
    QTest::newRow("folder shown never listed") << u"unlisted"_s;
}

void RemoteTransfersTest::uploadReadsTheDestinationsOwnNames()
{
    QFETCH(QString, state);
    auto model = modelWithoutNames(state);
    QVERIFY(model);
    QStringList asked;
    std::optional<qint64> existingSize;
    model->transfers().setReplacePrompt([&](const QString &name,
                                            const RemoteTransfers::ReplaceFacts &facts,
                                            const RemoteTransfers::ReplaceAnswered &answered) {
        asked.append(name);
        existingSize = facts.existingSize;
        answered(RemoteTransfers::ReplaceAnswer::Skip, false);
    });
    const QUrl file = localFile();
    QVERIFY(file.isValid());
    const int lists = m_session->count(u"list"_s);

    model->transfers().upload({file});
    // "/b" is listed for the upload before anything is sent, and its "x" is asked about
    // with its own size.
    QTRY_COMPARE(m_session->count(u"list"_s), lists + 1);
    const int index = m_session->requestCount() - 1;
    QCOMPARE(m_session->requests().at(index).path, u"/b"_s);
    QCOMPARE(m_session->count(u"upload"_s), 0);
    m_session->answerListing(index, {entry(u"/b"_s, u"x"_s, 7)});
    QTRY_COMPARE(asked, QStringList{u"x"_s});
    QCOMPARE(existingSize, std::optional<qint64>(7));
    QCOMPARE(m_session->count(u"upload"_s), 0);
}

void RemoteTransfersTest::uploadSendsNothingWhenTheDestinationCannotBeListed()
{
    auto model = modelWithoutNames(u"loading"_s);
    QVERIFY(model);
    const QUrl file = localFile();
    QVERIFY(file.isValid());
    model->transfers().upload({file});
    QCOMPARE(model->busyMessage(), std::optional(u"Uploading \u201Cx\u201D\u2026"_s));
    QTRY_COMPARE(m_session->count(u"list"_s), 3);
    m_session->fail(m_session->requestCount() - 1, RemoteError::failed(u"No such file"_s));
    QTRY_VERIFY(model->failure());
    QCOMPARE(model->failure()->errorText(),
             u"Couldn\u2019t upload \u201Cx\u201D: it or the folder on the server is no longer "
             u"there"_s);
    QCOMPARE(m_session->count(u"upload"_s), 0);
}

QTEST_GUILESS_MAIN(RemoteTransfersTest)
#include "RemoteTransfersTest.moc"
