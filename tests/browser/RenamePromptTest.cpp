/*
 * Drives the rename dialog from opening to closing and checks what the name field selects and what
 * reaches the callback. The tests show a parent window, open the prompt through
 * presentRenamePrompt for an item built in memory, and then type, click or reject. The prompt is
 * deleted some time after it closes, so it is held in a QPointer, and that pointer turning null is
 * how a test knows the dialog is gone.
 */
#include "browser/RenamePrompt.h"

#include "model/FreeNames.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <optional>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

FileItem itemNamed(const QString &name)
{
    // The test creates no file at this path; the prompt gets just a URL and a name that agree with
    // each other.
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(u"/tmp/"_s + name));
    item.name = name;
    return item;
}

QPushButton *button(QDialog *dialog, const QString &text)
{
    // The text must match exactly, including any mnemonic ampersand; nullptr means no such button.
    for (QPushButton *candidate : dialog->findChildren<QPushButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

} // namespace

class RenamePromptTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selection_data();
    void selection();
    void renameSendsTheTextUntrimmed();
    void cancelSendsNothing();
};

void RenamePromptTest::selection_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("selected");
    QTest::newRow("extension") << u"Report.pdf"_s << u"Report"_s;
    // Here 11 of the 14 characters are selected, so typing would replace "archive.tar" and leave
    // ".gz".
    QTest::newRow("only the last extension") << u"archive.tar.gz"_s << u"archive.tar"_s;
    QTest::newRow("no extension") << u"Makefile"_s << u"Makefile"_s;
    // A leading dot starts no extension, so the whole name is selected; the same goes for a dot
    // with nothing after it.
    QTest::newRow("dot file") << u".profile"_s << u".profile"_s;
    QTest::newRow("trailing dot") << u"notes."_s << u"notes."_s;
    // Counted in UTF-16 code units: the emoji takes two.
    QTest::newRow("emoji and accents") << u"Café 😀.txt"_s << u"Café 😀"_s;
}

void RenamePromptTest::selection()
{
    QFETCH(QString, name);
    QFETCH(QString, selected);
    QCOMPARE(baseNameLength(name), selected.size());

    QWidget window;
    window.show();
    QPointer<RenamePrompt> prompt = presentRenamePrompt(itemNamed(name), &window, {});
    QVERIFY(prompt);
    QCOMPARE(prompt->windowModality(), Qt::WindowModal);
    QCOMPARE(prompt->nameField()->text(), name);
    QCOMPARE(prompt->nameField()->selectedText(), selected);
    // The text comparison alone would not show where the selection lies; it must begin at the
    // first character.
    QCOMPARE(prompt->nameField()->selectionStart(), 0);
    prompt->reject();
}

void RenamePromptTest::renameSendsTheTextUntrimmed()
{
    QWidget window;
    window.show();
    std::optional<QString> sent;
    int calls = 0;
    QPointer<RenamePrompt> prompt =
        presentRenamePrompt(itemNamed(u"a.txt"_s), &window, [&](const QString &name) {
            sent = name;
            ++calls;
        });
    // Key and mouse events are sent next, so the prompt has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(prompt));
    QVERIFY(prompt->findChild<QLabel *>() != nullptr);
    // Typing replaces the selected base name and keeps the extension.
    QTest::keyClicks(prompt->nameField(), u" b "_s);
    QPushButton *rename = button(prompt, u"Rename"_s);
    QVERIFY(rename);
    QVERIFY(rename->isDefault());
    QTest::mouseClick(rename, Qt::LeftButton);
    // The counter catches a callback that runs twice, which the stored text alone would hide.
    QCOMPARE(calls, 1);
    QCOMPARE(sent, u" b .txt"_s);
    QTRY_VERIFY(!prompt); // deleted once closed
}

void RenamePromptTest::cancelSendsNothing()
{
    QWidget window;
    window.show();
    int calls = 0;
    QPointer<RenamePrompt> prompt =
        presentRenamePrompt(itemNamed(u"a.txt"_s), &window, [&](const QString &) { ++calls; });
    QVERIFY(QTest::qWaitForWindowExposed(prompt));
    // QDialog turns Escape into a rejection; the second half reaches the same end through the
    // Cancel button.
    QTest::keyClick(prompt, Qt::Key_Escape);
    QTRY_VERIFY(!prompt);
    QCOMPARE(calls, 0);

    prompt = presentRenamePrompt(itemNamed(u"a.txt"_s), &window, [&](const QString &) { ++calls; });
    QTest::mouseClick(button(prompt, u"Cancel"_s), Qt::LeftButton);
    QTRY_VERIFY(!prompt);
    // The counter is shared by both prompts, so zero here covers Escape and Cancel together.
    QCOMPARE(calls, 0);
}

} // namespace Vorel

QTEST_MAIN(Vorel::RenamePromptTest)
#include "RenamePromptTest.moc"
