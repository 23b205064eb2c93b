/*
 * Checks how saved servers are compared, written as JSON, decoded and updated, using a store built
 * on a real settings object. QtTest calls init before each test function and again before each
 * data row, so a row starts with its own home, settings and store. Functions ending in _data fill
 * the table from which the function of the same name fetches one row per run. The decoding test
 * plants raw values behind the store's back and reads them with load, while the round-trip and
 * upsert tests go in through save and upsert.
 */
#include "remote/ServerStore.h"

#include "model/Settings.h"
#include "support/IsolatedHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

// QtTest carries column values in the meta-type system, so this lets a server be a column type in
// addColumn and QFETCH.
Q_DECLARE_METATYPE(Vorel::RemoteServer)

// The saved-server record and its list under "sftpServers" in a real settings file.
class ServerStoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void addressAndDisplayName_data();
    void addressAndDisplayName();
    void equalityIsCanonical();
    void roundTripIsCompactJson();
    void decoding_data();
    void decoding();
    void upsert_data();
    void upsert();
    void everySaveIsAnnounced();
    void unreadableValueIsKeptBeforeASave();

private:
    static RemoteServer sftp(const QString &user, const QString &host, qint64 port = 22);
    static QJsonObject validObject();
    void store(const QVariant &value);

    // Members are destroyed in reverse order of declaration, so the store goes before the settings
    // it was built on, and the settings before the home.
    std::unique_ptr<Test::IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ServerStore> m_store;
};

RemoteServer ServerStoreTest::sftp(const QString &user, const QString &host, qint64 port)
{
    // Each call makes a separate record, so two calls with the same user and host stand for one
    // address saved twice. The upsert rows rely on that.
    RemoteServer server = RemoteServer::makeNew();
    server.user = user;
    server.host = host;
    server.port = port;
    return server;
}

QJsonObject ServerStoreTest::validObject()
{
    // A record that decodes, from which decoding_data makes its variants by replacing, adding or
    // removing one key. The id has no braces, and decoding() looks for this id, port 2222 and path
    // /srv in the accepted rows.
    return QJsonObject{
        {u"id"_s, u"0F2A8E33-9C1B-4B7E-8E52-3D1C9A4F5B60"_s},
        {u"kind"_s, u"sftp"_s},
        {u"name"_s, u"Home"_s},
        {u"host"_s, u"files.example"_s},
        {u"port"_s, 2222},
        {u"user"_s, u"ada"_s},
        {u"path"_s, u"/srv"_s},
        {u"usesPassword"_s, true},
        {u"bucket"_s, QString()},
        {u"region"_s, u"us-east-1"_s},
    };
}

void ServerStoreTest::store(const QVariant &value)
{
    // Writes straight to the key the store reads, so a test can plant malformed bytes or a value
    // of the wrong type.
    m_settings->setValue(SettingsKey::sftpServers, value);
}

void ServerStoreTest::init()
{
    // The home has to come first, so that it is in place when Settings is constructed.
    m_home = std::make_unique<Test::IsolatedHome>();
    // A failed check in init makes QtTest skip the test function, which would otherwise use null
    // settings and a null store.
    QVERIFY(m_home->isValid());
    m_settings = std::make_unique<Settings>();
    m_store = std::make_unique<ServerStore>(*m_settings);
}

void ServerStoreTest::cleanup()
{
    // Takes things down in the reverse of init, so nothing outlives what it was built on.
    m_store.reset();
    m_settings.reset();
    m_home.reset();
}

void ServerStoreTest::addressAndDisplayName_data()
{
    QTest::addColumn<RemoteServer>("server");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("displayName");
    RemoteServer plain = sftp(u"ada"_s, u"files.example"_s);
    RemoteServer named = plain;
    named.name = u" "_s; // one blank is a name
    RemoteServer bucket = plain;
    bucket.kind = RemoteServer::Kind::S3;
    bucket.user = u"AKIDEXAMPLE"_s;
    // For S3 the host field holds a whole URL, and address() repeats it unchanged, scheme and port
    // included.
    bucket.host = u"https://s3.example:9000"_s;
    bucket.bucket = u"photos"_s;
    RemoteServer namedBucket = bucket;
    namedBucket.name = u"Pictures"_s;
    // The port, 22 here, does not appear in the address. Without a name, an SFTP server is shown
    // by its host.
    QTest::newRow("sftp") << plain << u"ada@files.example"_s << u"files.example"_s;
    QTest::newRow("sftp, named") << named << u"ada@files.example"_s << u" "_s;
    // Without a name, a bucket server is shown by its bucket. The user appears in neither text.
    QTest::newRow("s3") << bucket << u"photos on https://s3.example:9000"_s << u"photos"_s;
    QTest::newRow("s3, named") << namedBucket << u"photos on https://s3.example:9000"_s
                               << u"Pictures"_s;
}

void ServerStoreTest::addressAndDisplayName()
{
    QFETCH(RemoteServer, server);
    QFETCH(QString, address);
    QFETCH(QString, displayName);
    QCOMPARE(server.address(), address);
    QCOMPARE(server.displayName(), displayName);
}

void ServerStoreTest::equalityIsCanonical()
{
    RemoteServer composed = sftp(u"ada"_s, u"caf\u00E9.example"_s);
    // A copy, so the host's spelling is the sole difference between the two records.
    RemoteServer decomposed = composed;
    // The same letter as above, spelled as a plain e followed by a combining acute accent: two
    // code points instead of one.
    decomposed.host = u"cafe\u0301.example"_s;
    QCOMPARE(composed, decomposed);
    // Equal values must hash alike under the same seed, or a hash container would treat the two
    // spellings as different servers.
    QCOMPARE(qHash(composed, 3), qHash(decomposed, 3));
    // Region takes part in the comparison, so equal hosts are not enough.
    decomposed.region = u"eu-west-1"_s;
    QVERIFY(!(composed == decomposed));
}

void ServerStoreTest::roundTripIsCompactJson()
{
    RemoteServer bucket = sftp(u"AKID"_s, u"s3.example"_s, 443);
    bucket.kind = RemoteServer::Kind::S3;
    bucket.bucket = u"b"_s;
    bucket.usesPassword = false;
    bucket.name = u"caf\u00E9 \u201Cq\u201D"_s;
    const QList<RemoteServer> servers{sftp(u"ada"_s, u"files.example"_s), bucket};
    m_store->save(servers);
    // Compares the order of the list as well as the records.
    QCOMPARE(m_store->load(), servers);

    // Bytes, not text, and compact UTF-8 JSON.
    m_settings->sync();
    // A second settings object, opened after sync, reads what was stored and not what the first
    // one holds in memory.
    Settings reopened;
    const auto bytes = reopened.dataValue(SettingsKey::sftpServers);
    QVERIFY(bytes);
    // Indented JSON would have line feeds and a blank after each colon. No value saved here
    // contains either, so a hit could come from the layout alone.
    QVERIFY(!bytes->contains('\n') && !bytes->contains(": "));
    QVERIFY(bytes->contains(u"caf\u00E9"_s.toUtf8()));
    const QJsonArray array = QJsonDocument::fromJson(*bytes).array();
    QCOMPARE(array.size(), 2);
    // The same number of keys as in validObject. Decoding refuses a record that lacks one of them.
    QCOMPARE(array.at(1).toObject().keys().size(), 10);
    QCOMPARE(array.at(1).toObject().value(u"kind"_s).toString(), u"s3"_s);
    // 32 hex digits and 4 dashes make 36; with braces it would be 38.
    QCOMPARE(array.at(0).toObject().value(u"id"_s).toString().size(), 36);
}

void ServerStoreTest::decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count"); // 0: the whole list reads as empty

    const auto arrayOf = [](const QList<QJsonObject> &objects) {
        QJsonArray array;
        for (const QJsonObject &object : objects)
            array.append(object);
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    };
    // insert replaces the value of a key that exists and adds one that does not, so "colour" makes
    // an eleventh key.
    const auto with = [](const QString &key, const QJsonValue &value) {
        QJsonObject object = validObject();
        object.insert(key, value);
        return object;
    };
    const QJsonObject valid = validObject();

    QTest::newRow("one server") << arrayOf({valid}) << 1;
    QTest::newRow("empty array") << QByteArray("[]") << 0;
    // Both elements have the same id and both are kept: loading does not merge duplicates.
    QTest::newRow("extra keys ignored") << arrayOf({with(u"colour"_s, u"red"_s), valid}) << 2;
    QTest::newRow("lower-case id")
        << arrayOf({with(u"id"_s, u"0f2a8e33-9c1b-4b7e-8e52-3d1c9a4f5b60"_s)}) << 1;
    QTest::newRow("s3 kind") << arrayOf({with(u"kind"_s, u"s3"_s)}) << 1;
    // One row per key. The first element is sound and the second is not, so a count of 0 shows
    // that one bad record discards the whole list.
    for (const QString &key : valid.keys()) {
        QJsonObject missing = valid;
        missing.remove(key);
        QTest::addRow("second element lacks %s", qPrintable(key)) << arrayOf({valid, missing}) << 0;
    }
    QTest::newRow("port as text") << arrayOf({with(u"port"_s, u"22"_s)}) << 0;
    QTest::newRow("port with a fraction") << arrayOf({with(u"port"_s, 22.5)}) << 0;
    QTest::newRow("flag as text") << arrayOf({with(u"usesPassword"_s, u"true"_s)}) << 0;
    QTest::newRow("name as number") << arrayOf({with(u"name"_s, 3)}) << 0;
    QTest::newRow("bucket null") << arrayOf({with(u"bucket"_s, QJsonValue::Null)}) << 0;
    // QUuid::fromString accepts braces by itself, so refusing them takes a stricter check of the
    // text.
    QTest::newRow("id in braces") << arrayOf(
        {with(u"id"_s, u"{0F2A8E33-9C1B-4B7E-8E52-3D1C9A4F5B60}"_s)})
                                  << 0;
    QTest::newRow("id too short") << arrayOf(
        {with(u"id"_s, u"0F2A8E33-9C1B-4B7E-8E52-3D1C9A4F5B6"_s)})
                                  << 0;
    QTest::newRow("id not hex") << arrayOf(
        {with(u"id"_s, u"0F2A8E33-9C1B-4B7E-8E52-3D1C9A4F5BZZ"_s)})
                                << 0;
    // Moving the first dash one place keeps the length at 36, so a length check alone would let
    // this through.
    QTest::newRow("id with a dash out of place")
        << arrayOf({with(u"id"_s, u"0F2A8E339-C1B-4B7E-8E52-3D1C9A4F5B60"_s)}) << 0;
    QTest::newRow("unknown kind") << arrayOf({valid, with(u"kind"_s, u"ftp"_s)}) << 0;
    QTest::newRow("kind in capitals") << arrayOf({with(u"kind"_s, u"SFTP"_s)}) << 0;
    QTest::newRow("an object, not an array") << QJsonDocument(valid).toJson() << 0;
    QTest::newRow("not JSON") << QByteArray("[{\"id\":") << 0;
}

void ServerStoreTest::decoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    store(bytes);
    const QList<RemoteServer> servers = m_store->load();
    QCOMPARE(servers.size(), count);
    // The last element is examined because in the row with extra keys it is the unmodified one.
    // Ids are compared as UUID values, so the lower-case row matches too.
    if (count > 0) {
        QCOMPARE(servers.last().id, QUuid::fromString(u"0F2A8E33-9C1B-4B7E-8E52-3D1C9A4F5B60"_s));
        QCOMPARE(servers.last().port, 2222);
        QCOMPARE(servers.last().path, u"/srv"_s);
    }
}

void ServerStoreTest::upsert_data()
{
    QTest::addColumn<QList<RemoteServer>>("before");
    QTest::addColumn<RemoteServer>("given");
    QTest::addColumn<QList<RemoteServer>>("after");

    const RemoteServer a = sftp(u"ada"_s, u"one.example"_s);
    const RemoteServer b = sftp(u"bob"_s, u"two.example"_s);
    const RemoteServer c = sftp(u"cy"_s, u"three.example"_s);

    RemoteServer editedB = b;
    editedB.name = u"Renamed"_s;
    QTest::newRow("same id, in place") << QList{a, b, c} << editedB << QList{a, editedB, c};

    // Its own record with a's user, host and port. It takes a's place in the list.
    const RemoteServer newA = sftp(u"ada"_s, u"one.example"_s);
    QTest::newRow("same address and port, in place") << QList{a, b} << newA << QList{newA, b};

    const RemoteServer otherPort = sftp(u"ada"_s, u"one.example"_s, 2222);
    QTest::newRow("another port appends") << QList{a, b} << otherPort << QList{a, b, otherPort};

    // Entry 1 matches by address, entry 3 by id: the walk stops at the first.
    RemoteServer byAddress = sftp(u"ada"_s, u"one.example"_s);
    // The list ends up with c's id twice: the entry at a's place is replaced and c is left alone.
    byAddress.id = c.id;
    QTest::newRow("first match only") << QList{a, b, c} << byAddress << QList{byAddress, b, c};

    RemoteServer bucket = sftp(u"ada"_s, u"one.example"_s);
    // User, host and port equal those of a, so the kind is what keeps the two apart. The row after
    // this one tries the opposite direction.
    bucket.kind = RemoteServer::Kind::S3;
    bucket.bucket = u"ada"_s;
    QTest::newRow("s3 never matches sftp") << QList{a} << bucket << QList{a, bucket};

    RemoteServer sftpLikeBucket = sftp(u"ada"_s, u"one.example"_s);
    QTest::newRow("sftp never matches s3")
        << QList{bucket} << sftpLikeBucket << QList{bucket, sftpLikeBucket};

    QTest::newRow("empty list") << QList<RemoteServer>() << a << QList{a};
}

void ServerStoreTest::upsert()
{
    QFETCH(QList<RemoteServer>, before);
    QFETCH(RemoteServer, given);
    QFETCH(QList<RemoteServer>, after);
    // The list goes through the settings first, because upsert works on what is stored and is
    // given just the one server.
    m_store->save(before);
    m_store->upsert(given);
    QCOMPARE(m_store->load(), after);
}

void ServerStoreTest::everySaveIsAnnounced()
{
    QSignalSpy changed(m_store.get(), &ServerStore::changed);
    const RemoteServer a = sftp(u"ada"_s, u"one.example"_s);
    m_store->save({a});
    m_store->save({a}); // unchanged, still announced
    m_store->upsert(a);
    m_store->removeServer(a);
    // Two saves, one upsert and one removal give four signals, although the second save and the
    // upsert change nothing.
    QCOMPARE(changed.count(), 4);
    QVERIFY(m_store->load().isEmpty());
}

void ServerStoreTest::unreadableValueIsKeptBeforeASave()
{
    // A readable value is never backed up.
    const RemoteServer a = sftp(u"ada"_s, u"one.example"_s);
    m_store->save({a});
    // This save replaces a list that can be read, so no backup may appear under the second key.
    m_store->save({});
    QVERIFY(!m_settings->isStored(SettingsKey::sftpServersUnreadable));

    // Well-formed JSON whose record cannot be decoded, so load gives an empty list.
    const QByteArray damaged = "[{\"id\": \"not a uuid\"}]";
    store(damaged);
    QVERIFY(m_store->load().isEmpty());
    // The upsert starts from the empty list, which leaves just a. The damaged bytes are copied to
    // the backup key before they are overwritten.
    m_store->upsert(a);
    QCOMPARE(m_store->load(), QList{a});
    QCOMPARE(m_settings->dataValue(SettingsKey::sftpServersUnreadable), std::optional(damaged));

    // An existing backup stays; a value that is not even bytes is unreadable too.
    store(u"text, not data"_s);
    QVERIFY(m_store->load().isEmpty());
    // This save also replaces an unreadable value, but the backup key is taken, so the first
    // damaged bytes stay there.
    m_store->save({a});
    QCOMPARE(m_settings->dataValue(SettingsKey::sftpServersUnreadable), std::optional(damaged));

    // It survives into a new settings object.
    m_settings->sync();
    Settings reopened;
    QCOMPARE(reopened.dataValue(SettingsKey::sftpServersUnreadable), std::optional(damaged));
}

// Generates a main with a core application and no GUI, so no display is needed. The moc include
// after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ServerStoreTest)
#include "ServerStoreTest.moc"
