/*
 * Checks two value types with Qt Test's table scheme: a function ending in _data fills the rows,
 * and the test of the same name runs once per row, fetching its cells by column name. Error rows
 * pin the exact wording and which errors compare equal; entry rows require equality, hashing and
 * set membership to agree. One test takes no table and turns a local error into a remote one. The
 * functions share no state, so they can run in any order.
 */
#include "remote/RemoteError.h"

#include "remote/RemoteEntry.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

// Table cells are stored by meta type, so a type used as a column is declared here, at global
// scope and under its full name.
Q_DECLARE_METATYPE(Vorel::RemoteError)
Q_DECLARE_METATYPE(Vorel::RemoteEntry)

// The remote values: the errors' fixed texts and equality, the entries' identity,
// equality and hashing.
class RemoteErrorTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data();
    void texts();
    void equality_data();
    void equality();
    void ourErrorsArriveAsFailed();
    void entryIdentityEqualityAndHash_data();
    void entryIdentityEqualityAndHash();
};

void RemoteErrorTest::texts_data()
{
    QTest::addColumn<RemoteError>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("suggestion"); // null: none
    QTest::newRow("unreachable") << RemoteError::unreachable(u"files.example"_s)
                                 << u"Couldn\u2019t reach \u201Cfiles.example\u201D."_s
                                 << u"Check the address and port, and that you\u2019re online."_s;
    // An empty host leaves the quotation marks standing around nothing; the text has no special
    // form for it.
    QTest::newRow("unreachable, empty host")
        << RemoteError::unreachable(QString()) << u"Couldn\u2019t reach \u201C\u201D."_s
        << u"Check the address and port, and that you\u2019re online."_s;
    QTest::newRow("host key changed")
        << RemoteError::hostKeyChanged(u"[files.example]:2222"_s)
        << u"This server\u2019s identity has changed since you last connected."_s
        << u"It may have been reinstalled, or someone may be pretending to be it. If you\u2019re "
           u"sure it\u2019s safe, remove \u201C[files.example]:2222\u201D from ~/.ssh/known_hosts "
           u"and connect again."_s;
    // The message passes through unchanged and gets no suggestion; the next row shows that an
    // empty message stays empty rather than gaining a stock text.
    QTest::newRow("failed") << RemoteError::failed(u"No such file"_s) << u"No such file"_s
                            << QString();
    QTest::newRow("failed, empty") << RemoteError::failed(QString()) << QString() << QString();
    QTest::newRow("wrong password")
        << RemoteError::wrongPassword()
        << u"The server didn\u2019t accept that username, password or key."_s
        << u"Check your username and password, or that your SSH key is added to the server."_s;
    QTest::newRow("not trusted") << RemoteError::notTrusted()
                                 << u"Not connected: the server wasn\u2019t trusted."_s
                                 << QString();
}

void RemoteErrorTest::texts()
{
    QFETCH(RemoteError, error);
    QFETCH(QString, text);
    QFETCH(QString, suggestion);
    QCOMPARE(error.errorText(), text);
    // Tests for null, not empty: a null cell means that no suggestion may exist. A mismatch ends
    // the test here, so the dereference below is reached only when there is a value.
    QCOMPARE(error.recoverySuggestion().has_value(), !suggestion.isNull());
    if (!suggestion.isNull())
        QCOMPARE(*error.recoverySuggestion(), suggestion);
}

void RemoteErrorTest::equality_data()
{
    QTest::addColumn<RemoteError>("a");
    QTest::addColumn<RemoteError>("b");
    QTest::addColumn<bool>("equal");
    const QString host = u"h"_s;
    QTest::newRow("same failed message")
        << RemoteError::failed(u"x"_s) << RemoteError::failed(u"x"_s) << true;
    QTest::newRow("other failed message")
        << RemoteError::failed(u"x"_s) << RemoteError::failed(u"y"_s) << false;
    QTest::newRow("unreachable against key changed, same host")
        << RemoteError::unreachable(host) << RemoteError::hostKeyChanged(host) << false;
    QTest::newRow("unreachable, other host")
        << RemoteError::unreachable(host) << RemoteError::unreachable(u"g"_s) << false;
    // Both hold the string "h", so a comparison of the text alone, without the kind of error,
    // would call them equal.
    QTest::newRow("failed with the host's text against unreachable")
        << RemoteError::failed(host) << RemoteError::unreachable(host) << false;
    QTest::newRow("wrong password twice")
        << RemoteError::wrongPassword() << RemoteError::wrongPassword() << true;
    QTest::newRow("wrong password against not trusted")
        << RemoteError::wrongPassword() << RemoteError::notTrusted() << false;
}

void RemoteErrorTest::equality()
{
    QFETCH(RemoteError, a);
    QFETCH(RemoteError, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
}

void RemoteErrorTest::ourErrorsArriveAsFailed()
{
    const Error error = errorFromErrno(ENOENT, u"/tmp/gone"_s, u"open"_s);
    QCOMPARE(RemoteError::fromError(error), RemoteError::failed(error.message));
    // Without this check the comparison above would also succeed if both messages were empty.
    QVERIFY(!error.message.isEmpty());
}

void RemoteErrorTest::entryIdentityEqualityAndHash_data()
{
    QTest::addColumn<RemoteEntry>("a");
    QTest::addColumn<RemoteEntry>("b");
    QTest::addColumn<bool>("equal");
    const QDateTime when(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
    // Each variant below copies this entry and changes one field, so a failing row points at the
    // field concerned.
    const RemoteEntry base{u"a.txt"_s, u"/srv/a.txt"_s, false, false, 10, when};
    RemoteEntry otherDate = base;
    otherDate.modified = when.addSecs(1);
    RemoteEntry otherSize = base;
    otherSize.size = 11;
    RemoteEntry noDate = base;
    noDate.modified.reset();
    RemoteEntry link = base;
    link.isLink = true;
    RemoteEntry sameInstant = base;
    // One hour east of UTC the clock reads 13:00 instead of 12:00, yet QDateTime compares
    // instants, so the entries stay equal and must also hash alike.
    sameInstant.modified = when.toTimeZone(QTimeZone(3600));
    QTest::newRow("identical") << base << base << true;
    QTest::newRow("same instant, other zone") << base << sameInstant << true;
    QTest::newRow("only the date differs") << base << otherDate << false;
    QTest::newRow("only the size differs") << base << otherSize << false;
    QTest::newRow("only the link flag differs") << base << link << false;
    QTest::newRow("date against none") << base << noDate << false;
    QTest::newRow("none against none") << noDate << noDate << true;
}

void RemoteErrorTest::entryIdentityEqualityAndHash()
{
    QFETCH(RemoteEntry, a);
    QFETCH(RemoteEntry, b);
    QFETCH(bool, equal);
    QCOMPARE(a.id(), b.id()); // every row keeps the path
    QCOMPARE(a == b, equal);
    // Unequal entries may share a hash, so only equal ones are held to it, under the same seed.
    if (equal)
        QCOMPARE(qHash(a, 7), qHash(b, 7));
    // The set merges two entries only if hash and equality both allow it: one element for an equal
    // pair, two otherwise.
    QSet<RemoteEntry> set{a, b};
    QCOMPARE(set.size(), equal ? 1 : 2);
}

QTEST_GUILESS_MAIN(RemoteErrorTest)
#include "RemoteErrorTest.moc"
