/*
 * Checks spelling underlines in the text editor, the notice shown when spelling can't work, and
 * the user's own word list. The editor tests load a real file in a shown view, then poll, since
 * both the loading and the checking finish later. The missing-package test runs itself again in a
 * child process with files hidden, and an environment variable tells the child which row to check.
 */
#include "viewerui/SpellHighlighter.h"

#include "support/HiddenFiles.h"
#include "support/TestFiles.h"
#include "viewer/SpellDictionary.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/TextEditorView.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// The words of the first line drawn with the spelling underline.
QStringList underlinedWords(const QPlainTextEdit &editor)
{
    const QTextBlock block = editor.document()->firstBlock();
    QStringList words;
    // The underlines lie in the layout's extra formats, which change how the text is drawn and
    // leave the document itself alone. Ranges with another format are passed over.
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
            words.append(block.text().mid(range.start, range.length));
    }
    return words;
}

} // namespace

class SpellHighlighterTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before the first test runs, so that data kept under the user's data directory stays
        // out of the tests and is not changed by them.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(u"data"_s)));
    }

    // Without the spelling library, or without a dictionary (both Recommends of the
    // package), the editor says above the text which package to install. Each is hidden
    // in a child run's own mount namespace.
    void missingSpellingNamesItsPackage_data()
    {
        // The value in this column equals its row's name. It serves as the child's environment
        // value and as the row it is asked to run.
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("message");
        QTest::newRow("library") << u"library"_s
                                 << u"Spelling isn\u2019t checked. Install the package "
                                    u"\u201clibhunspell-1.7-0\u201d, which provides "
                                    u"libhunspell-1.7.so.0."_s;
        QTest::newRow("dictionary")
            << u"dictionary"_s
            << u"Spelling isn\u2019t checked. Install the package \u201chunspell-en-us\u201d."_s;
    }

    void missingSpellingNamesItsPackage()
    {
        QFETCH(QString, missing);
        QFETCH(QString, message);
        // Only the child has this variable set. It does the real checks and returns before the
        // code below, which would otherwise start another child.
        if (qEnvironmentVariableIsSet("VOREL_SPELLING_HIDDEN")) {
            if (missing != qEnvironmentVariable("VOREL_SPELLING_HIDDEN"))
                QSKIP("Another row's child");
            const QString path = m_dir.filePath(u"letter.txt"_s);
            QVERIFY(Test::writeFile(path, "I saw teh cat.\n"));
            TextEditorView view(QUrl::fromLocalFile(path), TextEditorView::Mode::edit);
            QSignalSpy loaded(&view, &TextEditorView::loaded);
            view.resize(600, 400);
            view.show();
            QVERIFY(loaded.wait(20000));
            auto *notice = view.findChild<QLabel *>(u"spellingNotice"_s);
            QVERIFY(notice);
            // The notice may appear after the text has loaded, so its visibility is polled.
            QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 20000);
            QCOMPARE(notice->text(), message);
            QCOMPARE(view.spellHighlighter()->unavailableMessage(), message);
            // The text holds "teh", which a working dictionary would underline.
            QVERIFY(underlinedWords(*view.textView()).isEmpty());
            return;
        }
        // Loaded here first: the files to hide are those this system really opens.
        QVERIFY2(SpellDictionary::shared(), "hunspell-en-us is installed");
        // Loading the dictionary above mapped the library into this process, so its path can be
        // looked up here. Exactly one match is expected.
        const QStringList library = Test::mappedFiles("/libhunspell-1.7.so");
        QCOMPARE(library.size(), 1);
        // Each row fills one of the two lists: the library row hides the mapped file, the
        // dictionary row a whole directory.
        const Test::HiddenRun run = Test::runWithFilesHidden(
            missing == u"library" ? library : QStringList(),
            missing == u"dictionary" ? QStringList{u"/usr/share/hunspell"_s} : QStringList(),
            QString::fromLatin1(QTest::currentTestFunction()), u"VOREL_SPELLING_HIDDEN"_s, missing,
            missing);
        if (!run.isPossible)
            QSKIP("Hiding the library needs a user namespace (unshare -rm)");
        // The child's output becomes the failure message, since its own checks aren't otherwise
        // seen here.
        QVERIFY2(run.passed, run.output.constData());
    }

    void proseIsCheckedCodeIsNot_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("underlined");
        // The text also holds "didn't", which must not be underlined, whole or in part.
        QTest::newRow("plain text") << u"notes.txt"_s << QStringList{u"teh"_s, u"recieve"_s};
        QTest::newRow("code") << u"main.cpp"_s << QStringList();
    }

    void proseIsCheckedCodeIsNot()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, underlined);
        const QString path = m_dir.filePath(name);
        QVERIFY(Test::writeFile(path, "I saw teh cat recieve a letter, didn't I?\n"));
        TextEditorView view(QUrl::fromLocalFile(path), TextEditorView::Mode::edit);
        QSignalSpy loaded(&view, &TextEditorView::loaded);
        view.resize(600, 400);
        view.show();
        QVERIFY(loaded.wait(20000));
        SpellHighlighter *spelling = view.spellHighlighter();
        // An empty list stands for code, where the editor has no highlighter at all, rather than
        // one that finds nothing.
        if (underlined.isEmpty()) {
            QVERIFY(spelling == nullptr);
            QVERIFY(underlinedWords(*view.textView()).isEmpty());
            return;
        }
        QVERIFY(spelling);
        // Waits for the first check to end before looking at the underlines, which are polled in
        // turn.
        QTRY_VERIFY_WITH_TIMEOUT(!spelling->isChecking(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(underlinedWords(*view.textView()), underlined, 20000);

        // Typing a misspelt word underlines it once the dictionary has answered.
        view.textView()->moveCursor(QTextCursor::Start);
        // The file ends with a newline, so the document's end would be an empty second line. Going
        // to the start and then to the line's end stays in the first line, the only one
        // underlinedWords reads.
        view.textView()->moveCursor(QTextCursor::EndOfLine);
        // The leading space keeps the new word apart from the text before it.
        QTest::keyClicks(view.textView(), u" wierd"_s);
        QTRY_COMPARE_WITH_TIMEOUT(underlinedWords(*view.textView()),
                                  underlined + QStringList{u"wierd"_s}, 20000);
    }

    // "Add to Dictionary" keeps the word for later sessions, in the user's own list.
    void addedWordsAreKept()
    {
        const QString list = m_dir.filePath(u"words"_s);
        auto dictionary = SpellDictionary::load(QLocale(u"en_US"_s), list);
        QVERIFY2(dictionary, "hunspell-en-us is installed");
        QVERIFY(!dictionary->isCorrect(u"Vorelish"_s));
        QVERIFY(dictionary->suggestions(u"teh"_s).contains(u"the"_s));
        dictionary->addWord(u"Vorelish"_s);
        QVERIFY(dictionary->isCorrect(u"Vorelish"_s));
        // Loaded from the same list while the first dictionary still exists, so the word must be
        // stored when it is added, not when the dictionary is destroyed.
        auto again = SpellDictionary::load(QLocale(u"en_US"_s), list);
        QVERIFY(again->isCorrect(u"Vorelish"_s));
        // The list adds to the dictionary's words and doesn't make other misspellings pass.
        QVERIFY(!again->isCorrect(u"teh"_s));
    }

private:
    // Shared by all tests, which therefore use different file names in it, and removed with the
    // test object.
    QTemporaryDir m_dir;
};

QTEST_MAIN(SpellHighlighterTest)
#include "SpellHighlighterTest.moc"
