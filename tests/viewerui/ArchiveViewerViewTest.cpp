/*
 * Shows the archive viewer on real archives and reads it as a user would: buttons, summary line,
 * tree, problem page and password prompt. The view starts listing when it is built and its buttons
 * start runs in the model, so tests wait for the model to fall idle or for the callback that
 * receives the extracted folder. Archives live in a temporary folder local to the test, and no
 * state passes from one test to the next.
 */
#include "viewerui/ArchiveViewerView.h"

#include "model/ByteCountFormatter.h"
#include "platform/LocalPath.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace Vorel {

class ArchiveViewerViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstListingAndSummary_data();
    void firstListingAndSummary();
    void selectionDrivesExtractSelected();
    void problemsReplaceTheTree();
    void passwordPromptKeepsTypedText();
};

namespace {

QUrl urlOf(const QString &path) { return urlFromLocalPath(QFile::encodeName(path)); }

// Finds a button by its visible text, so a reworded label has to be changed here as well. Gives
// null when none matches.
QPushButton *button(QWidget &view, const QString &text)
{
    for (QPushButton *b : view.findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

void ArchiveViewerViewTest::firstListingAndSummary_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("bytesEach");
    QTest::addColumn<QString>("count");
    // d holds two files of 512 bytes, which makes the folder's size 1024. The second row covers
    // the singular "1 file".
    QTest::newRow("three files, two folders")
        << QStringList{u"d/a"_s, u"d/e/b"_s, u"c"_s} << 512 << u"3 files"_s;
    QTest::newRow("one file") << QStringList{u"only.txt"_s} << 10 << u"1 file"_s;
}

void ArchiveViewerViewTest::firstListingAndSummary()
{
    QFETCH(QStringList, files);
    QFETCH(int, bytesEach);
    QFETCH(QString, count);
    QTemporaryDir dir;
    QStringList tops;
    for (const QString &file : files) {
        QVERIFY(Test::writeFile(dir.filePath(u"src/"_s + file), QByteArray(bytesEach, 'x')));
        // The first part of the path: d/a and d/e/b both give d. It is handed to the tool once,
        // because the tool descends into folders by itself and naming d twice would store its
        // files twice.
        const QString top = file.section(u'/', 0, 0);
        if (!tops.contains(top))
            tops.append(top);
    }
    QVERIFY(Test::runIn(dir.filePath(u"src"_s), u"/usr/bin/bsdtar"_s,
                        QStringList{u"-czf"_s, u"../a.tar.gz"_s} + tops));

    ArchiveViewerView view(urlOf(dir.filePath(u"a.tar.gz"_s)), {});
    view.resize(600, 400);
    view.show();
    // While the first listing runs.
    auto *progress = view.findChild<QProgressBar *>();
    // Nothing may run the event loop between showing the view and these checks, or the listing
    // could finish first.
    QVERIFY(progress->isVisible());
    QCOMPARE(view.summaryText(), u"0 files \u00b7 "_s + byteCountFormatter().format(0));
    QVERIFY(!button(view, u"Extract Selected"_s)->isEnabled());
    QVERIFY(!button(view, u"Extract All"_s)->isEnabled());
    QVERIFY(button(view, u"Extract All"_s)->isDefault());

    QTRY_VERIFY_WITH_TIMEOUT(!view.model().isWorking(), 60000);
    QVERIFY(!progress->isVisible());
    // For the first row 3 × 512 = 1536 bytes. The number of files is widened before multiplying so
    // the product is formed in 64 bits.
    QCOMPARE(view.summaryText(),
             count + u" \u00b7 "_s + byteCountFormatter().format(qint64(files.size()) * bytesEach));
    QVERIFY(button(view, u"Extract All"_s)->isEnabled());
    // Stays off after the listing because nothing is selected yet.
    QVERIFY(!button(view, u"Extract Selected"_s)->isEnabled());
    QCOMPARE(view.treeView()->model()->rowCount(), tops.size());
    // Folders first.
    if (files.size() == 3) {
        // By name c would come before d, so d on top proves that folders lead. Its size column
        // adds up the files beneath it.
        QCOMPARE(view.treeView()->model()->index(0, 0).data().toString(), u"d"_s);
        QCOMPARE(view.treeView()->model()->index(0, 1).data().toString(),
                 byteCountFormatter().format(1024));
    }
}

void ArchiveViewerViewTest::selectionDrivesExtractSelected()
{
    QTemporaryDir dir;
    QVERIFY(Test::writeFile(dir.filePath(u"src/folder/inner.txt"_s), "inner"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/top.txt"_s), "top"));
    QVERIFY(Test::runIn(dir.filePath(u"src"_s), u"/usr/bin/bsdtar"_s,
                        {u"-cf"_s, u"../pack.tar"_s, u"folder"_s, u"top.txt"_s}));
    QList<QUrl> opened;
    ArchiveViewerView view(urlOf(dir.filePath(u"pack.tar"_s)),
                           [&opened](const QUrl &folder) { opened.append(folder); });
    view.resize(600, 400);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(!view.model().isWorking(), 60000);

    // Goes through the selection model, as a click in the tree does. Row 0 is the folder, since
    // folders lead.
    view.treeView()->selectionModel()->select(view.treeView()->model()->index(0, 0),
                                              QItemSelectionModel::Select
                                                  | QItemSelectionModel::Rows);
    QCOMPARE(view.model().selection(), QSet<QString>{u"folder"_s});
    QPushButton *selected = button(view, u"Extract Selected"_s);
    QVERIFY(selected->isEnabled());
    selected->click();
    // The click starts the run before it returns, so both buttons are off and the bar is back
    // without any wait.
    QVERIFY(!selected->isEnabled());
    QVERIFY(!button(view, u"Extract All"_s)->isEnabled());
    QVERIFY(view.findChild<QProgressBar *>()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 60000);
    // The folder takes the archive's name without its extension, next to the archive.
    QCOMPARE(opened.first(), urlOf(dir.filePath(u"pack"_s)));
    QCOMPARE(Test::readFile(dir.filePath(u"pack/folder/inner.txt"_s)), "inner");
    QVERIFY(!QFile::exists(dir.filePath(u"pack/top.txt"_s)));
    // Waits, because the callback may arrive before the model has gone idle. That the button comes
    // back also shows that the selection survived the run.
    QTRY_VERIFY(selected->isEnabled());

    // A row below a folder stands for its whole member path.
    QAbstractItemModel *rows = view.treeView()->model();
    // The first child of the first row. ClearAndSelect drops the folder from the selection, which
    // would otherwise hold both paths.
    view.treeView()->selectionModel()->select(rows->index(0, 0, rows->index(0, 0)),
                                              QItemSelectionModel::ClearAndSelect
                                                  | QItemSelectionModel::Rows);
    QCOMPARE(view.model().selection(), QSet<QString>{u"folder/inner.txt"_s});
}

void ArchiveViewerViewTest::problemsReplaceTheTree()
{
    QTemporaryDir dir;
    // The extension claims a zip, but the bytes belong to no archive format, so the listing is
    // what fails.
    QVERIFY(Test::writeFile(dir.filePath(u"bad.zip"_s), QByteArray(3000, '\x02')));
    ArchiveViewerView view(urlOf(dir.filePath(u"bad.zip"_s)), {});
    view.resize(600, 400);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(!view.model().isWorking(), 60000);
    auto *content = view.findChild<QStackedWidget *>();
    // The tree and the problem are pages of one stack. Labels are gathered from the current page
    // alone, so a text waiting on a hidden page cannot satisfy the test.
    QVERIFY(content->currentWidget() != view.treeView());
    QStringList texts;
    for (QLabel *label : content->currentWidget()->findChildren<QLabel *>())
        texts.append(label->text());
    QVERIFY(texts.contains(u"Can\u2019t open this archive"_s));
    // The page shows the model's description word for word.
    QVERIFY(texts.contains(view.model().problem()->description()));
    QVERIFY(view.model().problem()->description().contains(u"Unrecognized archive format"_s));
    // The bar stays.
    QVERIFY(button(view, u"Extract All"_s)->isVisible());
    QCOMPARE(view.summaryText(), u"0 files \u00b7 "_s + byteCountFormatter().format(0));
}

void ArchiveViewerViewTest::passwordPromptKeepsTypedText()
{
    // The message names the file alone, without its folder.
    QCOMPARE(ArchiveViewerView::promptMessage(urlOf(u"/tmp/Photos 2024.zip"_s)),
             u"\u201cPhotos 2024.zip\u201d is protected with a password."_s);

    QTemporaryDir dir;
    QVERIFY(Test::writeFile(dir.filePath(u"src/a.txt"_s), "secret data"));
    QVERIFY(Test::runIn(dir.filePath(u"src"_s), u"zip"_s,
                        {u"-q"_s, u"-P"_s, u"pw"_s, u"../Photos 2024.zip"_s, u"a.txt"_s}));
    QList<QUrl> opened;
    ArchiveViewerView view(urlOf(dir.filePath(u"Photos 2024.zip"_s)),
                           [&opened](const QUrl &folder) { opened.append(folder); });
    view.resize(600, 400);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(!view.model().isWorking(), 60000);
    // The names in the zip are readable without a password, so the listing raises no prompt; the
    // extraction does.
    QVERIFY(!view.passwordPrompt());
    button(view, u"Extract All"_s)->click();
    QTRY_VERIFY_WITH_TIMEOUT(view.passwordPrompt() != nullptr, 60000);

    QDialog *prompt = view.passwordPrompt();
    QCOMPARE(prompt->windowTitle(), u"Password"_s);
    bool hasMessage = false;
    // The prompt may hold other labels too, so one match among them is enough.
    for (QLabel *label : prompt->findChildren<QLabel *>())
        hasMessage =
            hasMessage || label->text() == ArchiveViewerView::promptMessage(view.model().url());
    QVERIFY(hasMessage);
    // Found by object name, which the view must keep for this test to work.
    auto *field = prompt->findChild<QLineEdit *>(u"passwordField"_s);
    QCOMPARE(field->placeholderText(), u"Password"_s);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    // Sent as key events, so the text takes the same way into the field as real typing.
    QTest::keyClicks(field, u"typed"_s);
    prompt->reject();
    QTRY_VERIFY(!view.passwordPrompt());
    // Dismissing the prompt has to clear the model's question too, while the typed text stays in
    // the model for the next prompt.
    QVERIFY(!view.model().isAskingPassword());
    QCOMPARE(view.model().password(), u"typed"_s);

    // The next password failure asks again, with the typed text.
    button(view, u"Extract All"_s)->click();
    QTRY_VERIFY_WITH_TIMEOUT(view.passwordPrompt() != nullptr, 60000);
    // The first prompt is gone, and its field with it, so the old pointer must not be used again.
    field = view.passwordPrompt()->findChild<QLineEdit *>(u"passwordField"_s);
    QCOMPARE(field->text(), u"typed"_s);
    // Replaces the text; typing more keys would add to "typed".
    field->setText(u"pw"_s);
    button(*view.passwordPrompt(), u"Open"_s)->click();
    // Accepting the prompt resumes the extraction that failed, with no further click on Extract
    // All.
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 60000);
    QCOMPARE(Test::readFile(dir.filePath(u"Photos 2024/a.txt"_s)), "secret data");
}

} // namespace Vorel

QTEST_MAIN(Vorel::ArchiveViewerViewTest)
#include "ArchiveViewerViewTest.moc"
