/*
 * Checks the list of favorite folders kept in Settings: what is offered while nothing is stored,
 * and how adding, removing and moving entries change the stored list. Each test creates its
 * IsolatedHome before its Settings, and where defaults matter it writes a user-dirs.dirs file
 * there first. Results are read back with loadFavorites(), at times through a second Settings
 * object to show that they were stored. A spy on Settings::changed tells a write from a call that
 * did nothing.
 */
#include "model/Favorites.h"

#include "model/Settings.h"
#include "support/IsolatedHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

class FavoritesTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addFavorites_data();
    void addFavorites();
    void storedEmptyListStaysEmpty();
    void defaultsFollowUserFolders();
    void removeFavoriteStoresTheRest();
    void moveFavorite_data();
    void moveFavorite();
};

namespace {

// The tests create none of these folders, so the list has to work on the paths alone.
QUrl folder(const QString &name) { return QUrl::fromLocalFile(u"/srv/"_s + name); }

} // namespace

void FavoritesTest::addFavorites_data()
{
    QTest::addColumn<QList<QUrl>>("added");
    QTest::addColumn<int>("position"); // -1: none
    QTest::addColumn<QList<QUrl>>("expected");
    const QList<QUrl> abcd{folder(u"A"_s), folder(u"B"_s), folder(u"C"_s), folder(u"D"_s)};
    QTest::newRow("appended") << QList<QUrl>{folder(u"E"_s)} << -1
                              << (abcd + QList<QUrl>{folder(u"E"_s)});
    // The new folders go in as a block before the entry at index 1, keeping their own order: A,
    // then E F G, then B C D.
    QTest::newRow("three at 1") << QList<QUrl>{folder(u"E"_s), folder(u"F"_s), folder(u"G"_s)} << 1
                                << QList<QUrl>{folder(u"A"_s), folder(u"E"_s), folder(u"F"_s),
                                               folder(u"G"_s), folder(u"B"_s), folder(u"C"_s),
                                               folder(u"D"_s)};
    // Position 9 in a list of four counts as the end.
    QTest::newRow("position past the end")
        << QList<QUrl>{folder(u"E"_s)} << 9 << (abcd + QList<QUrl>{folder(u"E"_s)});
    // The path cleans to /srv/B, which is in the list, so nothing is added and B keeps its place.
    QTest::newRow("already there, other spelling")
        << QList<QUrl>{QUrl::fromLocalFile(u"/srv/x/../B/."_s)} << -1 << abcd;
    // Duplicates are looked for among the added folders too, not only in the stored list.
    QTest::newRow("the same folder twice in one call: once")
        << QList<QUrl>{folder(u"E"_s), QUrl::fromLocalFile(u"/srv/./E"_s), folder(u"E"_s)} << -1
        << (abcd + QList<QUrl>{folder(u"E"_s)});
}

void FavoritesTest::addFavorites()
{
    QFETCH(QList<QUrl>, added);
    QFETCH(int, position);
    QFETCH(QList<QUrl>, expected);
    IsolatedHome home;
    Settings settings;
    // Saved before the spy exists, so that this write is not counted.
    saveFavorites(settings, {folder(u"A"_s), folder(u"B"_s), folder(u"C"_s), folder(u"D"_s)});
    QSignalSpy changed(&settings, &Settings::changed);
    // The qualification is needed: inside this class the plain name finds the test slot. A
    // negative position in the row becomes no position at all.
    Vorel::addFavorites(settings, added,
                        position < 0 ? std::nullopt : std::optional<qsizetype>(position));
    QCOMPARE(loadFavorites(settings), expected);
    QCOMPARE(changed.count(), 1); // announced even when nothing was added
    // The signal's first argument is the key that changed. The count above is checked first, since
    // a failed QCOMPARE returns before first() could meet an empty spy.
    QCOMPARE(changed.first().first().toString(), u"favorites"_s);
}

void FavoritesTest::storedEmptyListStaysEmpty()
{
    IsolatedHome home;
    {
        Settings settings;
        // With nothing stored the defaults apply, and they begin with the home folder.
        QCOMPARE(loadFavorites(settings).first(), QUrl::fromLocalFile(home.home()));
        // An empty list is a stored value, distinct from no value; otherwise the defaults would
        // come back after the last favorite was removed.
        saveFavorites(settings, {});
        QVERIFY(loadFavorites(settings).isEmpty());
    }
    Settings reread; // from the file, not from memory
    QVERIFY(loadFavorites(reread).isEmpty());
    saveFavorites(reread, {folder(u"A"_s)});
    // The previous Settings is still alive here, so the list must be readable by others as soon as
    // saveFavorites() returns.
    Settings again;
    QCOMPARE(loadFavorites(again), QList<QUrl>{folder(u"A"_s)});
}

namespace {

void writeUserDirs(const IsolatedHome &home, const QByteArray &text)
{
    // The configuration folder may not exist yet, and opening the file would not create it.
    QDir().mkpath(home.configHome());
    QFile file(home.configHome() + u"/user-dirs.dirs"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed as it goes out of scope, before the caller reads any folder
    // from it.
    file.write(text);
}

QUrl inHome(const IsolatedHome &home, const QString &name)
{
    return QUrl::fromLocalFile(home.home() + u'/' + name);
}

} // namespace

void FavoritesTest::defaultsFollowUserFolders()
{
    IsolatedHome home;
    // Music is no default; Downloads is turned off by pointing it at home; Pictures is
    // left unset; Documents is an absolute path with an escaped quote.
    writeUserDirs(home, "# written by xdg-user-dirs-update\n"
                        "XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n"
                        "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"
                        "XDG_DOCUMENTS_DIR=\""
                            + QFile::encodeName(home.home())
                            + "/Do\\\"cs\"\n"
                              "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                              "XDG_VIDEOS_DIR=\"$HOME/Films\"\n");
    // The space in "Desk top" is kept, and the backslash before the quote is dropped, giving a
    // folder named Do"cs.
    const QList<QUrl> expected{QUrl::fromLocalFile(home.home()), inHome(home, u"Desk top"_s),
                               inHome(home, u"Do\"cs"_s), inHome(home, u"Films"_s)};
    QCOMPARE(defaultFavorites(), expected);
    Settings settings;
    QCOMPARE(loadFavorites(settings), expected);
    QVERIFY(!settings.isStored(SettingsKey::favorites)); // reading writes nothing
    // Music can be looked up by name although the defaults leave it out.
    QCOMPARE(xdgUserFolder(u"MUSIC"_s), inHome(home, u"Music"_s));
    QCOMPARE(xdgUserFolder(u"PICTURES"_s), std::nullopt);
}

void FavoritesTest::removeFavoriteStoresTheRest()
{
    IsolatedHome home;
    // All five folders are set, so with home there are six defaults.
    writeUserDirs(home,
                  "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                  "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
                  "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
    {
        Settings settings;
        QCOMPARE(loadFavorites(settings).size(), 6);
        // Nothing is stored yet: the removal has to turn the defaults into a stored list without
        // the removed one.
        QSignalSpy changed(&settings, &Settings::changed);
        // Another spelling of the same folder.
        Vorel::removeFavorite(settings, QUrl::fromLocalFile(home.home() + u"/Music/../Videos/."_s));
        QCOMPARE(changed.count(), 1);
    }
    Settings reread;
    // Videos stays away although user-dirs.dirs still names it, because the stored list now stands
    // in place of the defaults.
    QCOMPARE(loadFavorites(reread),
             (QList<QUrl>{QUrl::fromLocalFile(home.home()), inHome(home, u"Desktop"_s),
                          inHome(home, u"Documents"_s), inHome(home, u"Downloads"_s),
                          inHome(home, u"Pictures"_s)}));
}

void FavoritesTest::moveFavorite_data()
{
    QTest::addColumn<int>("source");
    // Destinations number the gaps before the move, 0 in front of A up to 4 behind D.
    QTest::addColumn<int>("destination");
    QTest::addColumn<QString>("expected"); // empty: nothing written
    // Gap 3 lies between C and D. Once A is taken out that gap is index 2 of BCD, which gives
    // BCAD.
    QTest::newRow("first to gap 3") << 0 << 3 << u"BCAD"_s;
    QTest::newRow("last to gap 0") << 3 << 0 << u"DABC"_s;
    // Gaps 1 and 2 both touch B, so the order stays, but the list is still written and announced.
    QTest::newRow("to its own gap") << 1 << 1 << u"ABCD"_s;
    QTest::newRow("to the gap after itself") << 1 << 2 << u"ABCD"_s;
    QTest::newRow("to the end") << 0 << 4 << u"BCDA"_s;
    QTest::newRow("past the end") << 1 << 9 << u"ACDB"_s;
    // 4 is a valid gap but no valid source, as the last entry has index 3.
    QTest::newRow("source out of range") << 4 << 0 << QString();
    QTest::newRow("negative source") << -1 << 0 << QString();
}

void FavoritesTest::moveFavorite()
{
    QFETCH(int, source);
    QFETCH(int, destination);
    QFETCH(QString, expected);
    IsolatedHome home;
    Settings settings;
    saveFavorites(settings, {folder(u"A"_s), folder(u"B"_s), folder(u"C"_s), folder(u"D"_s)});
    QSignalSpy changed(&settings, &Settings::changed);
    Vorel::moveFavorite(settings, source, destination);
    QString order;
    // Each folder's name is one letter, so the names joined spell the order.
    for (const QUrl &url : loadFavorites(settings))
        order += url.fileName();
    QCOMPARE(order, expected.isEmpty() ? u"ABCD"_s : expected);
    // This separates a move that ends where it began, announced once, from a refused one, which is
    // silent.
    QCOMPARE(changed.count(), expected.isEmpty() ? 0 : 1);
}

QTEST_MAIN(FavoritesTest)
#include "FavoritesTest.moc"
