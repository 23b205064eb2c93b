#include "model/Favorites.h"

#include "model/Settings.h"
#include "support/IsolatedHome.h"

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
};

namespace {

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
    QTest::newRow("three at 1") << QList<QUrl>{folder(u"E"_s), folder(u"F"_s), folder(u"G"_s)} << 1
                                << QList<QUrl>{folder(u"A"_s), folder(u"E"_s), folder(u"F"_s),
                                               folder(u"G"_s), folder(u"B"_s), folder(u"C"_s),
                                               folder(u"D"_s)};
    QTest::newRow("position past the end")
        << QList<QUrl>{folder(u"E"_s)} << 9 << (abcd + QList<QUrl>{folder(u"E"_s)});
    QTest::newRow("already there, other spelling")
        << QList<QUrl>{QUrl::fromLocalFile(u"/srv/x/../B/."_s)} << -1 << abcd;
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
    saveFavorites(settings, {folder(u"A"_s), folder(u"B"_s), folder(u"C"_s), folder(u"D"_s)});
    QSignalSpy changed(&settings, &Settings::changed);
    Vorel::addFavorites(settings, added,
                        position < 0 ? std::nullopt : std::optional<qsizetype>(position));
    QCOMPARE(loadFavorites(settings), expected);
    QCOMPARE(changed.count(), 1); // announced even when nothing was added
    QCOMPARE(changed.first().first().toString(), u"favorites"_s);
}

void FavoritesTest::storedEmptyListStaysEmpty()
{
    IsolatedHome home;
    {
        Settings settings;
        QCOMPARE(loadFavorites(settings).first(), QUrl::fromLocalFile(home.home()));
        saveFavorites(settings, {});
        QVERIFY(loadFavorites(settings).isEmpty());
    }
    Settings reread; // from the file, not from memory
    QVERIFY(loadFavorites(reread).isEmpty());
    saveFavorites(reread, {folder(u"A"_s)});
    Settings again;
    QCOMPARE(loadFavorites(again), QList<QUrl>{folder(u"A"_s)});
}

QTEST_MAIN(FavoritesTest)
#include "FavoritesTest.moc"
