#include "bench/BareText.h"
#include "bench/Commands.h"
#include "viewer/TextFile.h"
#include "viewerui/CodeEditorView.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/LargeTextView.h"
#include "viewerui/LineNumberRuler.h"
#include "viewerui/TextEditorView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace Vorel::Bench {

double bareTextFirstPaint(const QUrl &url)
{
    QElapsedTimer timer;
    timer.start();
    const auto file = loadTextFile(url);
    QPlainTextEdit editor;
    editor.resize(1000, 800);
    editor.setPlainText(file ? file->text : QString());
    editor.show();
    editor.viewport()->repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

namespace {

QString ms(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" ms"); }

double elapsedMs(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

struct EditorFigures
{
    double firstPaint = 0;
    double p50 = 0;
    double p95 = 0;
    int blocks = 0;
    bool large = false; // shown in the large texts' view: `blocks` counts its lines
};

// 60 keystrokes, every tenth a Return, each sent to `target` and painted by `paint`: the
// p50 and p95 of their times.
template <typename Paint>
void measureKeystrokes(QWidget *target, Paint paint, EditorFigures &figures)
{
    QList<double> keystrokes;
    for (int i = 0; i < 60; ++i) {
        QKeyEvent press(QEvent::KeyPress, i % 10 == 9 ? Qt::Key_Return : Qt::Key_X, Qt::NoModifier,
                        i % 10 == 9 ? QStringLiteral("\r") : QStringLiteral("x"));
        QElapsedTimer key;
        key.start();
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::processEvents();
        paint();
        keystrokes.append(elapsedMs(key));
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    figures.p50 = keystrokes.at(keystrokes.size() / 2);
    figures.p95 = keystrokes.at(int(keystrokes.size() * 0.95));
}

EditorFigures measureEditor(const QUrl &url, TextEditorView::Mode mode)
{
    EditorFigures figures;
    QElapsedTimer timer;
    timer.start();
    auto view = std::make_unique<CodeEditorView>(url, mode);
    TextEditorView *editor = view->editor();
    // The window asks for the edited mark after each change.
    editor->setOnChange([editor] { (void)editor->hasUnsavedChanges(); });
    view->resize(1000, 800);
    view->show();
    while (!editor->isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    editor->textArea()->viewport()->repaint();
    figures.firstPaint = elapsedMs(timer);

    if (LargeTextView *large = editor->largeTextView()) {
        // Past the text documents' size: keystrokes in the middle of the large view.
        figures.large = true;
        figures.blocks = int(large->lineCount());
        const qsizetype middle = large->lineEnd(large->lineCount() / 2);
        large->select(middle, middle);
        QCoreApplication::processEvents();
        const bool readOnly = large->isReadOnly();
        large->setReadOnly(false);
        measureKeystrokes(
            large,
            [large] {
                large->viewport()->repaint();
                if (QWidget *ruler = large->findChild<QWidget *>(QStringLiteral("lineNumberRuler"),
                                                                 Qt::FindDirectChildrenOnly))
                    ruler->repaint();
            },
            figures);
        large->setReadOnly(readOnly);
        return figures;
    }
    QPlainTextEdit *text = editor->textView();
    figures.blocks = text->document()->blockCount();
    // Keystrokes in the middle of the text (on screen there), each painted.
    QTextCursor cursor(text->document()->findBlockByNumber(figures.blocks / 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    text->setTextCursor(cursor);
    text->centerCursor();
    QCoreApplication::processEvents();
    const bool readOnly = text->isReadOnly();
    text->setReadOnly(false);
    measureKeystrokes(
        text,
        [text, editor] {
            text->viewport()->repaint();
            if (CodeTextView *code = editor->codeTextView())
                code->ruler()->repaint();
        },
        figures);
    text->setReadOnly(readOnly);
    return figures;
}

// vorel-bench editor FILE: the code editor's first paint beside a bare text
// widget given the same file, and the p50 and p95 of a keystroke (typing,
// edited mark, line table, colouring, ruler), in the large texts' view for a file past
// the text documents' size; JSON files also in the formatted form.
int editor(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench editor FILE\n");
        return 2;
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(args[0]).absoluteFilePath());
    QList<std::pair<QString, TextEditorView::Mode>> modes{
        {QStringLiteral("raw"), TextEditorView::Mode::edit}};
    if (args[0].endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        modes.append({QStringLiteral("formatted"), TextEditorView::Mode::formattedJSON});
    for (const auto &[name, mode] : modes) {
        const double bare = bareTextFirstPaint(url);
        const EditorFigures figures = measureEditor(url, mode);
        printResult(
            QStringLiteral("editor %1 %2").arg(QFileInfo(args[0]).fileName(), name),
            {QStringLiteral("%1 bytes, %2 %3")
                 .arg(QFileInfo(args[0]).size())
                 .arg(figures.blocks)
                 .arg(figures.large ? QStringLiteral("lines in the large view")
                                    : QStringLiteral("blocks")),
             QStringLiteral("first paint %1").arg(ms(figures.firstPaint)),
             QStringLiteral("bare widget %1").arg(ms(bare)),
             QStringLiteral("ratio %1x").arg(figures.firstPaint / bare, 0, 'f', 2),
             QStringLiteral("keystroke p50 %1, p95 %2").arg(ms(figures.p50), ms(figures.p95))});
    }
    return 0;
}

const CommandRegistrar editorCommand("editor", "editor FILE", editor, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
