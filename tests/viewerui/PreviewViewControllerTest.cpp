/*
 * Drives a PreviewViewController through its public calls and checks the title, kind text, detail
 * rows and widget that result. All tests share one temporary folder, filled once by initTestCase,
 * and read their items back from it. Some rows stand as soon as showPreview returns, while media
 * facts and folder sizes arrive later, so the tests poll with a timeout or drain the metadata lane
 * before they compare. Where a real size matters a FolderSizeCalculator is passed in; fullSize and
 * lateProgressIsDropped pass null and push figures in through showFolderSize and
 * showFolderSizeProgress.
 */
#include "viewerui/PreviewViewController.h"

#include "model/ByteCountFormatter.h"
#include "model/FolderSizeCalculator.h"
#include "model/HomePath.h"
#include "model/TextFormatters.h"
#include "platform/IoExecutor.h"
#include "support/TestFiles.h"
#include "support/TmpfsMount.h"
#include "viewerui/ScaledIconView.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

class PreviewViewControllerTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sameItemTwiceBuildsNothing();
    void changedDate_data();
    void changedDate();
    void nothingSelectedShowsTheFolderWithItsSize();
    void severalItems_data();
    void severalItems();
    void volumeRootShowsItsFigures();
    void fullSize_data();
    void fullSize();
    void mediaRowsFollowSizeAndLateOnesAreDropped();
    void tagsComeLast();
    void lateProgressIsDropped();
    void clearPreviewStopsAndForgets();

private:
    FileItem item(const QString &name) const;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // The value of the first row with that label; a null text when there is none.
    static QString value(const PreviewViewController &preview, const QString &label);
    static QStringList labels(const PreviewViewController &preview);
    QTemporaryDir m_dir;
};

namespace {

// The media facts run on the I/O executor's metadata lane: once it is idle and the
// queued results are delivered, every answer that will ever come has come.
void settleMetadataLane()
{
    IoExecutor::shared().pool(IoExecutor::Lane::Metadata).waitForDone(20000);
    // An idle pool means only that the workers have returned. Their answers still wait as events
    // for this thread, so they are delivered here, and processEvents then handles what those
    // deliveries set off.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

// Qt Test runs this before the first test and runs none of them if it fails. The sizes written
// here are counted on later: change one and the totals and dimensions expected below change too.
void PreviewViewControllerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(path(u"wide.png"_s)));
    QImage tall(30, 50, QImage::Format_RGB32);
    tall.fill(Qt::red);
    QVERIFY(tall.save(path(u"tall.png"_s)));
    QVERIFY(writeFile(path(u"notes.txt"_s), "some notes\n"));
    QVERIFY(writeFile(path(u"thousand.bin"_s), QByteArray(1000, 'a')));
    QVERIFY(writeFile(path(u"two-thousand.bin"_s), QByteArray(2000, 'b')));
    // With the next file this gives the folder 5000 + 7000 = 12000 bytes in three entries, as the
    // subfolder counts as one.
    QVERIFY(writeFile(path(u"folder/one.txt"_s), QByteArray(5000, 'c')));
    QVERIFY(writeFile(path(u"folder/inner/two.txt"_s), QByteArray(7000, 'd')));
    QVERIFY(QDir(m_dir.path()).mkpath(u"other-folder"_s));
}

// Reads the file anew at each call. QVERIFY returns without a value and so cannot be used in a
// function that returns an item, which is why a missing fixture ends the program instead.
FileItem PreviewViewControllerTest::item(const QString &name) const
{
    const auto read = readFileItem(QUrl::fromLocalFile(path(name)));
    if (!read)
        qFatal("cannot read the fixture %s", qPrintable(name));
    return *read;
}

QString PreviewViewControllerTest::value(const PreviewViewController &preview, const QString &label)
{
    for (const auto &r : preview.detailRows()) {
        if (r.label == label)
            return r.value;
    }
    // Null and not merely empty, so that a caller can tell a missing row from a row without text;
    // the wait for "Dimensions" relies on it.
    return QString();
}

QStringList PreviewViewControllerTest::labels(const PreviewViewController &preview)
{
    QStringList result;
    for (const auto &r : preview.detailRows())
        result.append(r.label);
    return result;
}

void PreviewViewControllerTest::sameItemTwiceBuildsNothing()
{
    FolderSizeCalculator sizes;
    PreviewViewController preview(&sizes, nullptr);
    preview.widget()->resize(300, 700);
    preview.widget()->show();
    // The picture gets its late row from the metadata lane, the folder from the size calculator,
    // so both kinds of background work are covered.
    for (const QString &name : {u"wide.png"_s, u"folder"_s}) {
        const FileItem shown = item(name);
        preview.showPreview({shown}, QUrl::fromLocalFile(m_dir.path()));
        QWidget *view = preview.previewView();
        QVERIFY(view != nullptr);
        // Let its background work end, so that a second round would show up as new.
        QTRY_VERIFY_WITH_TIMEOUT(
            labels(preview).contains(u"Dimensions"_s) || sizes.cachedEntry(shown.url()), 20000);
        // The wait above ends at the first sign of an answer. Draining the lane as well keeps a
        // late media result from changing the count and rows recorded next.
        settleMetadataLane();
        const int tasks = preview.startedTaskCount();
        const auto rows = preview.detailRows();

        // The item is read from disk again, so the controller has to know it by its contents and
        // not by being handed the same object.
        preview.showPreview({item(name)}, QUrl::fromLocalFile(m_dir.path()));
        QCOMPARE(preview.previewView(), view);
        QCOMPARE(preview.startedTaskCount(), tasks);
        QCOMPARE(preview.detailRows(), rows);
    }
}

void PreviewViewControllerTest::changedDate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("folder keeps its preview") << u"folder"_s << false;
    QTest::newRow("file is built again") << u"notes.txt"_s << true;
}

// A later date alone must not rebuild a folder's preview or start a task for it, while a file with
// a later date gets a new view.
void PreviewViewControllerTest::changedDate()
{
    QFETCH(QString, name);
    QFETCH(bool, rebuilt);
    PreviewViewController preview(nullptr, nullptr);
    const FileItem before = item(name);
    preview.showPreview({before}, QUrl::fromLocalFile(m_dir.path()));
    QWidget *view = preview.previewView();
    QVERIFY(view != nullptr);
    const int tasks = preview.startedTaskCount();

    FileItem after = before;
    // Only the date differs between the two items: 12:00:00 becomes 12:01:00. An item without a
    // date gets one a minute from now, which is a change as well.
    after.setModified(before.modified().value_or(QDateTime::currentDateTime()).addSecs(60));
    preview.showPreview({after}, QUrl::fromLocalFile(m_dir.path()));
    // The old pointer is compared and never followed, since a rebuilt preview may already have let
    // go of that widget.
    QCOMPARE(preview.previewView() != view, rebuilt);
    if (!rebuilt)
        QCOMPARE(preview.startedTaskCount(), tasks);
    QCOMPARE(preview.shownUrl(), std::optional<QUrl>(before.url()));
}

void PreviewViewControllerTest::nothingSelectedShowsTheFolderWithItsSize()
{
    FolderSizeCalculator sizes;
    PreviewViewController preview(&sizes, nullptr);
    const QUrl folder = QUrl::fromLocalFile(path(u"folder"_s));
    // With an empty selection the second argument, the folder being browsed, becomes the item
    // shown.
    preview.showPreview({}, folder);
    QTRY_COMPARE_WITH_TIMEOUT(preview.titleText(), u"folder"_s, 20000);
    QVERIFY(qobject_cast<ScaledIconView *>(preview.previewView()) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(sizes.cachedEntry(folder).has_value(), 20000);
    const auto entry = *sizes.cachedEntry(folder);
    QCOMPARE(entry.itemCount, std::optional<qint64>(3)); // inner, one.txt, two.txt
    // The calculator holds the result before the row need show it, so the row has its own wait.
    // The expected text uses the calculator's figure, which keeps the test free of how sizes are
    // counted.
    QTRY_COMPARE_WITH_TIMEOUT(value(preview, u"Size"_s),
                              folderSizeText(entry.size, std::nullopt, entry.itemCount), 20000);
    QCOMPARE(labels(preview).first(), u"Size"_s);

    // A folder that cannot be read leaves the column empty.
    preview.showPreview({}, QUrl::fromLocalFile(path(u"missing"_s)));
    // The earlier folder's view may stay up until the read has failed, so the checks on the texts
    // and rows come only after it is gone.
    QTRY_VERIFY_WITH_TIMEOUT(preview.previewView() == nullptr, 20000);
    QCOMPARE(preview.titleText(), QString());
    QCOMPARE(preview.kindText(), QString());
    QVERIFY(preview.detailRows().isEmpty());
}

void PreviewViewControllerTest::severalItems_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("title");
    QTest::addColumn<qint64>("total"); // 0: no kind text
    // 1000 + 2000 = 3000: the folder counts in the title's three items, but its 12000 bytes stay
    // out of the total.
    QTest::newRow("two files and a folder")
        << QStringList{u"thousand.bin"_s, u"two-thousand.bin"_s, u"folder"_s} << u"3 items"_s
        << qint64(3000);
    QTest::newRow("folders only") << QStringList{u"folder"_s, u"other-folder"_s} << u"2 items"_s
                                  << qint64(0);
}

void PreviewViewControllerTest::severalItems()
{
    QFETCH(QStringList, names);
    QFETCH(QString, title);
    QFETCH(qint64, total);
    FolderSizeCalculator sizes;
    PreviewViewController preview(&sizes, nullptr);
    // Showing the folder alone first sets off a size scan, whose result must not reach the
    // selection shown next.
    preview.showPreview({item(u"folder"_s)}, QUrl::fromLocalFile(m_dir.path()));
    QList<FileItem> items;
    for (const QString &name : names)
        items.append(item(name));
    preview.showPreview(items, QUrl::fromLocalFile(m_dir.path()));
    QCOMPARE(preview.titleText(), title);
    QCOMPARE(preview.kindText(), total > 0 ? byteCountFormatter().format(total) : QString());
    QVERIFY(qobject_cast<ScaledIconView *>(preview.previewView()) != nullptr);
    QVERIFY(preview.detailRows().isEmpty());
    QCOMPARE(preview.shownUrl(), std::nullopt);
    // The single folder's size was left behind with it.
    QTRY_COMPARE_WITH_TIMEOUT(sizes.runningScanCount(), 0, 20000);
    // Checked a second time because only now, with no scan left running, can no late size add a
    // row.
    QVERIFY(preview.detailRows().isEmpty());
}

void PreviewViewControllerTest::volumeRootShowsItsFigures()
{
    const QString mountPoint = path(u"volume"_s);
    QVERIFY(QDir().mkpath(mountPoint));
    TmpfsMount mount(mountPoint);
    // Mounting may be refused on the machine running the test, which says nothing about the
    // preview, so the test is skipped and not failed.
    if (!mount.isMounted())
        QSKIP(qPrintable(u"no tmpfs could be mounted here: "_s + mount.failure()));
    // Declared after the mount, the calculator and the controller are destroyed before it.
    FolderSizeCalculator sizes;
    PreviewViewController preview(&sizes, nullptr);
    preview.showPreview({item(u"volume"_s)}, QUrl::fromLocalFile(m_dir.path()));
    QTRY_COMPARE_WITH_TIMEOUT(labels(preview),
                              (QStringList{u"Capacity"_s, u"Available"_s, u"Used"_s, u"Format"_s,
                                           u"Created"_s, u"Modified"_s, u"Where"_s}),
                              20000);
    QCOMPARE(value(preview, u"Format"_s), u"tmpfs"_s);
    QVERIFY(!value(preview, u"Capacity"_s).isEmpty());
    // Both checks are needed: a count of zero alone would also fit a scan that had already
    // finished, but that would have left a cached entry.
    QCOMPARE(sizes.runningScanCount(), 0);
    QVERIFY(!sizes.cachedEntry(QUrl::fromLocalFile(mountPoint)));

    // A folder inside it is no volume root: its size is computed.
    QVERIFY(QDir(mountPoint).mkdir(u"inside"_s));
    preview.showPreview({item(u"volume/inside"_s)}, QUrl::fromLocalFile(mountPoint));
    // The progress text starts with "Calculating…" and ends in a byte count, so this ending is met
    // only by a finished size.
    QTRY_VERIFY_WITH_TIMEOUT(value(preview, u"Size"_s).endsWith(u" items"_s), 20000);
    QVERIFY(!labels(preview).contains(u"Capacity"_s));
}

// The cases fit one rule: the row appears when the logical size exceeds the size by more than a
// tenth of it and by more than 100,000,000 bytes.
void PreviewViewControllerTest::fullSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("logical");
    QTest::addColumn<bool>("added");
    // The gap of 100,000,000 equals both limits at once, and equal is not enough.
    QTest::newRow("within the 100 MB margin")
        << qint64(1'000'000'000) << qint64(1'100'000'000) << false;
    // The gap is 600,000,000, past the tenth of 500,000,000.
    QTest::newRow("above a tenth") << qint64(5'000'000'000) << qint64(5'600'000'000) << true;
    QTest::newRow("exactly a tenth above")
        << qint64(5'000'000'000) << qint64(5'500'000'000) << false;
    // The gap is 100,000,001, one byte past the fixed margin; a tenth of the size would be only
    // 100.
    QTest::newRow("small folder, 100 MB above") << qint64(1'000) << qint64(100'001'001) << true;
}

void PreviewViewControllerTest::fullSize()
{
    QFETCH(qint64, size);
    QFETCH(qint64, logical);
    QFETCH(bool, added);
    PreviewViewController preview(nullptr, nullptr);
    preview.showPreview({item(u"notes.txt"_s)}, QUrl::fromLocalFile(m_dir.path()));
    // A row from an earlier size goes either way.
    preview.showFolderSize(1, qint64(10'000'000'000), 1);
    QCOMPARE(labels(preview).mid(0, 2), (QStringList{u"Size"_s, u"Full size"_s}));

    preview.showFolderSize(size, logical, 4);
    QCOMPARE(value(preview, u"Size"_s), folderSizeText(size, std::nullopt, 4));
    const QStringList names = labels(preview);
    // Counted and not just looked for, so that a second row added beside the earlier one would
    // fail.
    QCOMPARE(names.count(u"Full size"_s), added ? 1 : 0);
    if (added) {
        QCOMPARE(names.indexOf(u"Full size"_s), names.indexOf(u"Size"_s) + 1);
        QCOMPARE(value(preview, u"Full size"_s),
                 byteCountFormatter().format(logical) + u" with cloud files"_s);
    }
}

void PreviewViewControllerTest::mediaRowsFollowSizeAndLateOnesAreDropped()
{
    PreviewViewController preview(nullptr, nullptr);
    preview.showPreview({item(u"wide.png"_s)}, QUrl::fromLocalFile(m_dir.path()));
    QTRY_VERIFY_WITH_TIMEOUT(!value(preview, u"Dimensions"_s).isNull(), 20000);
    QCOMPARE(labels(preview),
             (QStringList{u"Size"_s, u"Dimensions"_s, u"Created"_s, u"Modified"_s, u"Where"_s}));
    QCOMPARE(value(preview, u"Dimensions"_s), u"640 × 480"_s);

    // The facts of an image left before they arrived never reach the next item.
    preview.showPreview({item(u"tall.png"_s)}, QUrl::fromLocalFile(m_dir.path()));
    // This follows at once, with no wait in between, so that the facts of tall.png are still on
    // their way when the text file takes its place.
    preview.showPreview({item(u"notes.txt"_s)}, QUrl::fromLocalFile(m_dir.path()));
    // A missing row proves nothing while an answer may still come, hence the drain before the
    // comparison.
    settleMetadataLane();
    QCOMPARE(labels(preview), (QStringList{u"Size"_s, u"Created"_s, u"Modified"_s, u"Where"_s}));
}

void PreviewViewControllerTest::tagsComeLast()
{
    if (!setTags(path(u"notes.txt"_s), "Red,Work"))
        QSKIP("the temporary folder keeps no user attributes");
    PreviewViewController preview(nullptr, nullptr);
    preview.showPreview({item(u"notes.txt"_s)}, QUrl::fromLocalFile(m_dir.path()));
    const auto rows = preview.detailRows();
    QCOMPARE(rows.last().label, u"Tags"_s);
    QCOMPARE(rows.last().value, u"Red, Work"_s);
    // "Where" names the folder that holds the file, not the file itself.
    QCOMPARE(value(preview, u"Where"_s), pathWithTilde(QDir::cleanPath(m_dir.path())));
    // The fixture is shared: a tag left on it would add a row to the exact label lists other tests
    // expect for this file.
    QVERIFY(setTags(path(u"notes.txt"_s), ""));
}

void PreviewViewControllerTest::lateProgressIsDropped()
{
    PreviewViewController preview(nullptr, nullptr);
    const FileItem shown = item(u"folder"_s);
    preview.showPreview({shown}, QUrl::fromLocalFile(m_dir.path()));
    const quint64 generation = preview.sizeGeneration();
    preview.showFolderSizeProgress(generation, shown.url(), 1'200'000);
    QCOMPARE(value(preview, u"Size"_s),
             u"Calculating… "_s + byteCountFormatter().format(1'200'000));

    preview.showFolderSize(12'000, std::nullopt, 3);
    const QString final = folderSizeText(12'000, std::nullopt, 3);
    QCOMPARE(value(preview, u"Size"_s), final);
    // Generation and address are those of the report accepted above, so only the final size in
    // between can be the reason this one is dropped.
    preview.showFolderSizeProgress(generation, shown.url(), 1'300'000);
    QCOMPARE(value(preview, u"Size"_s), final);
    // Nor does a report for an item no longer shown.
    preview.showPreview({item(u"other-folder"_s)}, QUrl::fromLocalFile(m_dir.path()));
    // Here the generation is current and only the address is old, which shows that the address is
    // checked on its own.
    preview.showFolderSizeProgress(preview.sizeGeneration(), shown.url(), 1'400'000);
    QVERIFY(!value(preview, u"Size"_s).contains(byteCountFormatter().format(1'400'000)));
}

void PreviewViewControllerTest::clearPreviewStopsAndForgets()
{
    FolderSizeCalculator sizes;
    PreviewViewController preview(&sizes, nullptr);
    const FileItem shown = item(u"notes.txt"_s);
    preview.showPreview({shown}, QUrl::fromLocalFile(m_dir.path()));
    // A QPointer turns null when its widget is destroyed, so the test can see the deletion without
    // touching freed memory.
    QPointer<QWidget> view = preview.previewView();
    QVERIFY(view);
    const QString title = preview.titleText();
    preview.clearPreview();
    QCOMPARE(preview.previewView(), nullptr);
    // Polled, because the widget may be deleted only once the event loop runs.
    QTRY_VERIFY(view.isNull());
    QCOMPARE(preview.shownUrl(), std::nullopt);
    QCOMPARE(preview.titleText(), title); // the labels stay as they were
    // Shown again, the same item is built anew.
    preview.showPreview({shown}, QUrl::fromLocalFile(m_dir.path()));
    // Clearing must also forget the item; otherwise the rule that the same item builds nothing
    // would leave the column without a view.
    QVERIFY(preview.previewView() != nullptr);
}

QTEST_MAIN(PreviewViewControllerTest)
#include "PreviewViewControllerTest.moc"
