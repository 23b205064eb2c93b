#include "views/FileItemListModel.h"

#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

// Rows found by URL, in a short list (indexed at once) and a long one (indexed on a
// worker, read through until then): the same answers before and after the index.
class FileItemListModelTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowForUrl_data();
    void rowForUrl();
    void sameNameInTwoFolders_data();
    void sameNameInTwoFolders();
};

namespace {

FileItem make(const QString &folder, int number)
{
    FileItem item;
    item.name = u"item-%1"_s.arg(number);
    item.setUrl(QUrl::fromLocalFile(folder + u'/' + item.name));
    return item;
}

QList<FileItem> makeList(const QString &folder, int count)
{
    QList<FileItem> items;
    for (int i = 0; i < count; ++i)
        items.append(make(folder, i));
    // Listed twice: the first row is the one found.
    items[count - 2] = items[3];
    return items;
}

// Waits until the model answers from the index of the shown list.
bool finishIndexing(const FileItemListModel &model)
{
    return QTest::qWaitFor([&model] { return model.hasRowIndex(); });
}

} // namespace

void FileItemListModelTest::rowForUrl_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("short list") << 10;
    QTest::newRow("long list") << 5000;
}

void FileItemListModelTest::rowForUrl()
{
    QFETCH(int, count);
    FileItemListModel model;
    const QList<FileItem> first = makeList(u"/a"_s, count);
    const QList<FileItem> second = makeList(u"/b"_s, count);
    const auto check = [&](const QList<FileItem> &shown, const QList<FileItem> &gone) {
        QCOMPARE(model.rowForUrl(shown[0].url()), 0);
        QCOMPARE(model.rowForUrl(shown[3].url()), 3);
        QCOMPARE(model.rowForUrl(shown[count - 1].url()), count - 1);
        QCOMPARE(model.rowForUrl(gone[0].url()), -1);
        QCOMPARE(model.rowForUrl(QUrl::fromLocalFile(u"/nowhere"_s)), -1);
    };

    model.setItems(first);
    check(first, second);
    QVERIFY(finishIndexing(model));
    check(first, second);

    // A new list drops the old index, also when it was built, and the one being
    // built for a list replaced meanwhile never comes in.
    model.setItems(second);
    model.setItems(first);
    model.setItems(second);
    check(second, first);
    QVERIFY(finishIndexing(model));
    check(second, first);
}

QTEST_MAIN(FileItemListModelTest)
void FileItemListModelTest::sameNameInTwoFolders_data() { rowForUrl_data(); }

// Search results hold one name from several folders: rows are found by name and
// told apart by folder, before and after the index.
void FileItemListModelTest::sameNameInTwoFolders()
{
    QFETCH(int, count);
    QList<FileItem> results;
    for (int i = 0; i < count / 2; ++i)
        results << make(u"/b"_s, i) << make(u"/a"_s, i);
    FileItemListModel model;
    model.setItems(results);
    for (bool indexed : {false, true}) {
        if (indexed)
            QVERIFY(finishIndexing(model));
        for (const int row : {0, 1, 4, 5, int(results.size()) - 1})
            QCOMPARE(model.rowForUrl(results[row].url()), row);
        QCOMPARE(model.rowForUrl(make(u"/c"_s, 0).url()), -1);
    }
}

#include "FileItemListModelTest.moc"
