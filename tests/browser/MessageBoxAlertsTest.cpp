/*
 * Checks that alert sheets show text from outside, such as file names and tool output, as plain
 * characters. Each test opens an alert on a shown window, waits for the sheet through openSheet,
 * then has verifyShownLiterally inspect the labels of the box. The conflict test goes on to reject
 * the sheet and read the answer given to its callback, while the error test runs once per data
 * row, by one of two entry points.
 */
#include "browser/MessageBoxAlerts.h"

#include "widgets/ErrorAlert.h"

#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// A name that, read as markup, would be a red headline with a link that runs a program.
const QString hostileName =
    u"<h1 style=color:red>Your disk is failing <a href=apt:fix>Repair\u2026"_s;

// The sheet open on `window`, once shown.
QMessageBox *openSheet(QWidget &window)
{
    QMessageBox *found = nullptr;
    const auto shown = [&] {
        for (QMessageBox *box : window.findChildren<QMessageBox *>()) {
            if (box->isVisible())
                found = box;
        }
        return found != nullptr;
    };
    // qWaitFor runs the event loop while it polls, so a sheet that opens late is still found. On
    // timeout the result is null, which callers must check before using the box.
    return QTest::qWaitFor(shown) ? found : nullptr;
}

// Every label of the box that shows `text` shows it as those characters.
void verifyShownLiterally(QMessageBox &box, const QString &text)
{
    int showing = 0;
    for (QLabel *label : box.findChildren<QLabel *>()) {
        if (!label->text().contains(text))
            continue;
        ++showing;
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!label->openExternalLinks());
    }
    // Without the count, a box in which no label holds the text would pass with nothing checked.
    QVERIFY2(showing > 0, "no label shows the text");
}

} // namespace

class MessageBoxAlertsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conflictAlertShowsTheNameAsText();
    void errorAlertShowsNameAndDetailAsText_data();
    void errorAlertShowsNameAndDetailAsText();
};

void MessageBoxAlertsTest::conflictAlertShowsTheNameAsText()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QWidget window;
    window.show();
    TransferPlan::Conflict conflict;
    conflict.source = QUrl::fromLocalFile(dir.filePath(u"from/"_s + hostileName));
    // The name holds no slash, so it stays a single path component. Neither file is created.
    conflict.existing = QUrl::fromLocalFile(dir.filePath(hostileName));
    std::optional<ConflictAnswer> answer;
    askConflictInSheet(conflict, &window, [&](ConflictAnswer given) { answer = given; });
    QMessageBox *box = openSheet(window);
    QVERIFY(box);
    verifyShownLiterally(*box, hostileName);
    // A failed check in the helper returns from the helper alone, so the test has to ask before
    // going on.
    if (QTest::currentTestFailed())
        return;
    box->reject();
    QTRY_VERIFY(answer);
    // Rejecting still calls back, with an answer whose resolution is empty.
    QVERIFY(!answer->resolution);
}

void MessageBoxAlertsTest::errorAlertShowsNameAndDetailAsText_data()
{
    QTest::addColumn<bool>("throughWindowObject");
    QTest::newRow("command's window") << false;
    QTest::newRow("operation's window") << true;
}

void MessageBoxAlertsTest::errorAlertShowsNameAndDetailAsText()
{
    QFETCH(bool, throughWindowObject);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QWidget window;
    window.show();
    Error error = errorFromErrno(EACCES, dir.filePath(hostileName), u"open"_s);
    QVERIFY(error.message.contains(hostileName));
    // Tool output goes to the detail: it is outside text as well.
    error.detail = u"<b>tool</b> says <a href=apt:fix>fix it</a>"_s;
    if (throughWindowObject)
        showErrorAlertFor(error, &window);
    else
        showErrorAlert(error, &window);
    QMessageBox *box = openSheet(window);
    QVERIFY(box);
    verifyShownLiterally(*box, hostileName);
    if (QTest::currentTestFailed())
        return;
    verifyShownLiterally(*box, error.detail);
    box->accept();
}

} // namespace Vorel

QTEST_MAIN(Vorel::MessageBoxAlertsTest)
#include "MessageBoxAlertsTest.moc"
