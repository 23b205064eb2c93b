/*
 * Saves one awkward key and value through SettingsFile into an INI file that already holds other
 * keys, and uses QSettings as the separate reader that judges the result. Each row runs the same
 * steps: note the keys there, save, keep the bytes, save a second key, then compare keys, types
 * and values. The bytes kept from the first save are merged with no changes at the end.
 */
#include "model/SettingsFile.h"

#include "support/TestFiles.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::readFile;
using Vorel::Test::writeFile;

class SettingsFileTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hostileValuesRoundTrip_data();
    void hostileValuesRoundTrip();
};

void SettingsFileTest::hostileValuesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("initial"); // the file before, another program's
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    const QByteArray other = "[General]\nother=kept\n";
    // Written unescaped, this value would open [General] again and set other to lost, which the
    // comparison of the other program's values would catch.
    QTest::newRow("newlines in a value")
        << other << u"folder"_s << QVariant(u"one\ntwo\r\n[General]\nother=lost\n"_s);
    QTest::newRow("equals signs in key and value") << other << u"a=b"_s << QVariant(u"=x==y="_s);
    QTest::newRow("a bracket opens no group") << other << u"[evil]"_s << QVariant(u"[General]"_s);
    QTest::newRow("a bracket in a group's key")
        << other << u"Columns/[x]=1"_s << QVariant(u"[x]"_s);
    QTest::newRow("comments, quotes, backslashes, spaces")
        << other << u" ; #key "_s << QVariant(u" ; # \"quoted\" \\n \\ "_s);
    QTest::newRow("a list of hostile texts")
        << other << u"favorites"_s
        << QVariant(QStringList{u"a, b"_s, u"c\nd=e"_s, u"[f]"_s, QString()});
    // The length is given because the data holds a zero byte; without it the array would end after
    // two bytes.
    QTest::newRow("non-UTF-8 bytes in a data value")
        << other << u"savedWindowState"_s << QVariant(QByteArray("\xff\xfe\0\x80\n[x]=\xc3", 10));
    // QSettings marks data in INI text with @ByteArray, so plain text that begins the same way has
    // to come back as text.
    QTest::newRow("a value that looks like a data value")
        << other << u"name"_s << QVariant(u"@ByteArray(\xff)"_s);
    QTest::newRow("text beyond ASCII") << other << u"naïve ✓"_s << QVariant(u"Ünïcødé ✓ 𝄞"_s);
    QTest::newRow("empty text") << other << u"empty"_s << QVariant(QString());
    QTest::newRow("non-UTF-8 bytes in another program's file")
        << QByteArray("[General]\nother=kept\nbroken=\xff\xfe\x80\n") << u"folder"_s
        << QVariant(u"~/x"_s);
}

// A value written to the file reads back as itself (as text where INI keeps text), under
// its own key only, and stays so when the file is read and written again by a later
// save; the keys another program wrote stay.
void SettingsFileTest::hostileValuesRoundTrip()
{
    QFETCH(QByteArray, initial);
    QFETCH(QString, key);
    QFETCH(QVariant, value);

    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"settings.conf"_s);
    QVERIFY(writeFile(path, initial));
    QVariantMap others;
    {
        // What QSettings reads before the save is the baseline, so even the non-UTF-8 bytes of the
        // last row are compared like for like.
        const QSettings before(path, QSettings::IniFormat);
        for (const QString &otherKey : before.allKeys())
            others.insert(otherKey, before.value(otherKey));
    }

    SettingsChanges changes;
    changes.setValue(key, value);
    const std::atomic<bool> superseded{false};
    const Result<bool> saved = SettingsFile::save(path, changes, std::nullopt, superseded);
    QVERIFY2(saved, qPrintable(saved ? QString() : saved.error().message));
    QCOMPARE(*saved, false);
    // Taken before the later save, which adds a key and would make the last comparison fail.
    const QByteArray written = readFile(path);

    // A later save of another key reads the file and writes it again.
    SettingsChanges later;
    later.setValue(u"later"_s, 1);
    QVERIFY(SettingsFile::save(path, later, false, superseded));

    const QSettings file(path, QSettings::IniFormat);
    QStringList expectedKeys = others.keys();
    // The list must be exact: for "newlines in a value" it is folder, later, other, so a line
    // leaking out of the value as a new key would fail.
    expectedKeys << key << u"later"_s;
    expectedKeys.sort();
    QStringList keys = file.allKeys();
    keys.sort();
    QCOMPARE(keys, expectedKeys);
    const QVariant readBack = file.value(key);
    // The type is compared apart from the value because QVariant can call an int and a double
    // equal.
    QCOMPARE(readBack.metaType(), SettingsFile::readBack(value).metaType());
    QCOMPARE(readBack, SettingsFile::readBack(value));
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        QCOMPARE(file.value(it.key()), it.value());

    // Writing nothing more over what was written gives the same bytes.
    const Result<QByteArray> again = SettingsFile::withChanges(written, SettingsChanges());
    QVERIFY(again);
    QCOMPARE(*again, written);
}

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "SettingsFileTest.moc"
