#include "viewerui/TextEditorView.h"

#include "model/ByteCountFormatter.h"
#include "platform/FileReading.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"
#include "viewer/JsonFormatting.h"
#include "viewer/SyntaxHighlighter.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/DocumentFile.h"
#include "viewerui/EditorViewport.h"
#include "viewerui/FindBar.h"
#include "viewerui/LargeTextView.h"
#include "viewerui/LineNumberRuler.h"
#include "viewerui/SpellHighlighter.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace Vorel {

// A document made on a worker for the main thread; deleted there unless the view took it.
struct DocumentHandOver final
{
    explicit DocumentHandOver(QTextDocument *made)
        : document(made)
    {
    }
    DocumentHandOver(const DocumentHandOver &) = delete;
    DocumentHandOver &operator=(const DocumentHandOver &) = delete;
    ~DocumentHandOver()
    {
        if (!document)
            return;
        // On its own thread it goes at once: posting from here may run while the
        // application drops its pending events, under the lock a post takes.
        if (document->thread() == QThread::currentThread())
            delete document;
        else
            document->deleteLater();
    }
    QTextDocument *document;
    // Each block's revision as made: the baseline edits are told from.
    QList<int> revisions;
};

namespace {

// Larger texts are shown in the large texts' view, which finds the colours of its lines
// on a worker instead of in a text document.
constexpr qsizetype colouringLimit = 1'000'000;

bool sameText(const QString &a, const QString &b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

QString lowerExtension(const QUrl &url)
{
    const QString name = url.fileName().toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

// Margins around the text of code and of prose.
constexpr qreal codeMargin = 8;
constexpr qreal proseMargin = 20;

// The code view's document of `text`, filled on a worker: splitting a large text into
// its blocks takes seconds, which the window must not wait for. It belongs to the main
// thread when this returns, and is laid out only there.
std::shared_ptr<DocumentHandOver>
codeDocument(const QString &text, const QFont &font, QThread *mainThread)
{
    auto *document = new QTextDocument;
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setDefaultFont(font);
    document->setDocumentMargin(codeMargin);
    document->setUndoRedoEnabled(false);
    document->setPlainText(text);
    document->setUndoRedoEnabled(true);
    document->setModified(false);
    // The view resets every block's layout when it takes the document, making the ones
    // missing: a quarter of a million allocations, made here instead.
    QList<int> revisions;
    revisions.reserve(document->blockCount());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        (void)block.layout();
        revisions.append(block.revision());
    }
    document->moveToThread(mainThread);
    auto handOver = std::make_shared<DocumentHandOver>(document);
    handOver->revisions = std::move(revisions);
    return handOver;
}

} // namespace

// What a worker hands back: the file, or why it could not be read, with the
// text to show and what is derived from it.
struct TextEditorView::Loaded
{
    std::optional<TextFile> file;
    QString savedText;
    QString shown;
    TextLines lines;
    QString indentUnit;
    std::shared_ptr<DocumentHandOver> document; // code only
    // Code past the colouring limit: no document, the text's line table instead.
    bool isLarge = false;
    TextLineIndex index;
    QString newLine;
    qint64 readBytes = 0;
};

// What a file that changed on disk appended to what was read.
struct TextEditorView::Appended
{
    enum class Outcome
    {
        readWhole, // not an append, or not one to follow: the file is read again
        pastShown, // appended past the part shown: nothing was read
        appended,  // `bytes`, decoded as `text`
    };
    Outcome outcome = Outcome::readWhole;
    ItemStamp stamp;
    QByteArray bytes;
    QString text;
    qint64 readBytes = 0;
};

namespace {

// A file grown by as many reports as this is read whole again, so that the digest of
// what was read stays a short chain.
constexpr qsizetype mostAppendsFollowed = 4096;

} // namespace

bool TextEditorView::isCodeFile(const QUrl &url, Mode mode)
{
    if (mode == Mode::formattedJSON || codeLanguage(url))
        return true;
    const QString extension = lowerExtension(url);
    return extension != u"txt" && extension != u"text" && extension != u"rst";
}

TextEditorView::TextEditorView(const QUrl &url, Mode mode, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_mode(mode)
{
    QUrl lookup = url;
    if (mode == Mode::formattedJSON)
        lookup = QUrl::fromLocalFile(QStringLiteral("/a.json"));
    m_language = codeLanguage(lookup);
    m_isCode = isCodeFile(url, mode);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    if (m_isCode) {
        auto *code = new CodeTextView(this);
        m_textView = code;
        m_highlighter = new SyntaxHighlighter(code->document());
        // What is on screen is coloured before the rest.
        followVisibleBlocks(code, m_highlighter,
                            [highlighter = m_highlighter](int first, int last) {
                                highlighter->setVisibleBlocks(first, last);
                            });
        code->document()->setDocumentMargin(codeMargin);
    } else {
        m_textView = new EditorTextView(this);
        m_textView->document()->setDocumentMargin(proseMargin);
        // Prose is spell-checked; code is not.
        if (mode == Mode::edit)
            m_spelling = new SpellHighlighter(m_textView);
    }
    m_textView->setObjectName(QStringLiteral("textEditor"));
    // A screen reader says which file's text it is in.
    m_textView->setAccessibleName(url.fileName());
    m_textView->setReadOnly(true);
    m_textView->setUndoRedoEnabled(true);
    m_textView->setFrameShape(QFrame::NoFrame);
    // The window focuses the view it shows; typing must land in the text.
    setFocusProxy(m_textView);

    // The find bar searches whichever view shows the text, and gives the focus back
    // to it through this view's focus proxy.
    const FindTarget small = findTargetOf(m_textView);
    FindTarget target;
    target.selection = [this, small] {
        return m_large ? FindTarget::Range{m_large->selectionStart(), m_large->selectionEnd()}
                       : small.selection();
    };
    target.selectedText = [this, small] {
        return m_large ? m_large->selectedText() : small.selectedText();
    };
    target.find = [this, small](const QString &needle, qsizetype from, bool backwards) {
        return m_large ? m_large->find(needle, from, backwards)
                       : small.find(needle, from, backwards);
    };
    target.length = [this, small] { return m_large ? m_large->text().size() : small.length(); };
    target.select = [this, small](qsizetype anchor, qsizetype position) {
        if (m_large)
            m_large->select(anchor, position);
        else
            small.select(anchor, position);
    };
    m_findBar = new FindBar(this, std::move(target), this);
    m_document = new DocumentFile(url, this);
    m_notice = new DiskChangeNotice(this);
    // No status line on a plain-text view: the cut is said above the text.
    m_truncation = makeNoticeLabel(this);
    m_truncation->setObjectName(QStringLiteral("truncationNotice"));

    layout->addWidget(m_notice);
    layout->addWidget(m_truncation);
    if (m_spelling) {
        // Spelling that cannot be checked says so once, above the text.
        auto *spellingNotice = makeNoticeLabel(this);
        spellingNotice->setObjectName(QStringLiteral("spellingNotice"));
        layout->addWidget(spellingNotice);
        connect(m_spelling, &SpellHighlighter::unavailable, spellingNotice,
                [spellingNotice](const QString &message) {
                    spellingNotice->setText(message);
                    spellingNotice->show();
                });
    }
    layout->addWidget(m_findBar);
    layout->addWidget(m_textView, 1);

    connect(m_textView, &EditorTextView::findRequested, this, &TextEditorView::showFindBar);
    connect(m_textView->document(), &QTextDocument::contentsChanged, this,
            &TextEditorView::textChanged);
    connect(m_textView, &QPlainTextEdit::cursorPositionChanged, this,
            &TextEditorView::cursorChanged);
    connect(m_document, &DocumentFile::changedOnDisk, this, &TextEditorView::diskChanged);
    connect(m_notice, &DiskChangeNotice::reloadRequested, this, [this] { load(true); });
    connect(m_notice, &DiskChangeNotice::keepRequested, this,
            [this] { m_document->adoptDiskCopy(); });
    m_reloadLater.setSingleShot(true);
    connect(&m_reloadLater, &QTimer::timeout, this, &TextEditorView::reloadFromDisk);

    applyFont();
    applyTheme();
    load();
}

TextEditorView::~TextEditorView()
{
    m_read.cancel();
    // The window never removes a view whose write has not answered.
}

CodeTextView *TextEditorView::codeTextView() const
{
    return qobject_cast<CodeTextView *>(m_textView);
}

QString TextEditorView::highlightLanguage() const
{
    if (m_large)
        return m_large->isColoured() && m_language ? m_language->highlightName : QString();
    return m_highlighter ? m_highlighter->language() : QString();
}

void TextEditorView::load(bool keepPosition)
{
    m_read.cancel();
    const QUrl url = m_document->url();
    const Mode mode = m_mode;
    const bool code = m_isCode;
    const QFont font = editorFont();
    QThread *mainThread = thread();
    m_read = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url, mode, code, font, mainThread](const IoExecutor::Token &) {
            Loaded loaded;
            auto file = loadTextFile(url);
            if (!file) {
                const Error &error = file.error();
                loaded.savedText = tr("This file can\u2019t be read: ")
                                   + (error.message.isEmpty() ? error.detail : error.message);
                loaded.shown = loaded.savedText;
            } else {
                loaded.savedText = file->text;
                loaded.shown =
                    mode == Mode::formattedJSON ? prettyPrintJSON(file->text) : file->text;
                loaded.file = std::move(*file);
            }
            if (code) {
                loaded.indentUnit = detectIndentUnit(loaded.shown);
                loaded.isLarge = loaded.shown.size() > colouringLimit;
                if (loaded.isLarge) {
                    // The text stays as read, line endings and all: the view numbers its
                    // lines and saving writes it as it is.
                    loaded.index = TextLineIndex::of(loaded.shown);
                    loaded.newLine = loaded.index.endsLinesWithCrLf ? QStringLiteral("\r\n")
                                                                    : QStringLiteral("\n");
                } else {
                    loaded.document = codeDocument(loaded.shown, font, mainThread);
                }
            }
            if (loaded.file && !loaded.isLarge)
                loaded.lines = TextLines(loaded.savedText);
            if (loaded.file)
                loaded.readBytes = std::min(loaded.file->disk.stamp.size, textFileReadCap + 1);
            return loaded;
        },
        [this, keepPosition](Loaded loaded) {
            m_bytesRead += loaded.readBytes;
            if (loaded.isLarge)
                presentLarge(std::move(loaded), keepPosition);
            else
                present(std::move(loaded), keepPosition);
        });
}

void TextEditorView::diskChanged()
{
    // The formatted view holds no edits of its own.
    if (m_loaded && (m_mode == Mode::formattedJSON || !hasUnsavedChanges())) {
        const qint64 since = m_lastReload.isValid() ? m_lastReload.elapsed() : 1000;
        if (since >= 1000)
            reloadFromDisk();
        else if (!m_reloadLater.isActive())
            m_reloadLater.start(int(1000 - since));
        return;
    }
    m_notice->showFor(m_document->changeText());
}

void TextEditorView::reloadFromDisk()
{
    if (m_document->isSaving())
        return;
    // Typed into meanwhile: the user decides.
    if (m_mode == Mode::edit && hasUnsavedChanges()) {
        m_notice->showFor(m_document->changeText());
        return;
    }
    m_lastReload.start();
    readAppended();
}

void TextEditorView::readAppended()
{
    // The formatted view is made from the whole text; a file grown past the joins a
    // short digest chain allows is read whole once more. A carriage return at the old
    // end may pair with a line feed appended.
    // A save (or the disk copy kept over edits) since the read makes the file on disk
    // another than the one whose ends were kept.
    if (m_mode != Mode::edit || !m_file || m_file->disk.digestJoins.size() >= mostAppendsFollowed
        || m_file->lastBytes.endsWith('\r') || m_document->loaded().stamp != m_file->disk.stamp) {
        load(true);
        return;
    }
    m_read.cancel();
    const QByteArray path = localPathBytes(m_document->url());
    m_read = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path, stamp = m_file->disk.stamp, throughLink = m_file->disk.throughLink,
         isComplete = m_file->isComplete, encoding = m_file->encoding,
         firstBytes = m_file->firstBytes,
         lastBytes = m_file->lastBytes](const IoExecutor::Token &) {
            using Outcome = Appended::Outcome;
            Appended appended;
            struct stat link;
            const bool isLink = ::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode);
            // Never blocks on a FIFO swapped in under the name; regular files only.
            const UniqueFd fd = openForReading(path);
            struct stat info;
            if (!fd || ::fstat(fd.get(), &info) != 0 || isLink != throughLink)
                return appended;
            const ItemStamp now = itemStampFrom(info);
            // The same file, longer: anything else is read whole.
            if (!now.isSameItem(stamp) || now.size <= stamp.size)
                return appended;
            appended.stamp = now;
            // Only the start is shown: what comes after it is not read.
            if (!isComplete) {
                appended.outcome = Outcome::pastShown;
                return appended;
            }
            // Grown past what is shown whole: read again, to be shown in part.
            if (now.size > textFileReadCap)
                return appended;
            // The file's first bytes, and those before the old end read with the new ones:
            // the same bytes there tell an append from a file written anew.
            QByteArray first(firstBytes.size(), Qt::Uninitialized);
            const qint64 gotFirst = readAt(fd.get(), 0, first.data(), first.size());
            const qsizetype tail = lastBytes.size();
            QByteArray bytes(qsizetype(now.size - stamp.size) + tail, Qt::Uninitialized);
            const qint64 got = readAt(fd.get(), stamp.size - tail, bytes.data(), bytes.size());
            appended.readBytes = std::max<qint64>(gotFirst, 0) + std::max<qint64>(got, 0);
            if (gotFirst != first.size() || first != firstBytes || got != bytes.size()
                || !bytes.startsWith(lastBytes) || encoding != "UTF-8")
                return appended;
            appended.bytes = bytes.sliced(tail);
            // The whole file decoded as strict UTF-8; so must its new part, or the file
            // is read whole and its encoding told again.
            QStringDecoder utf8(QStringConverter::Utf8,
                                QStringConverter::Flag::Stateless
                                    | QStringConverter::Flag::ConvertInitialBom);
            appended.text = utf8.decode(appended.bytes);
            if (utf8.hasError())
                return appended;
            appended.outcome = Outcome::appended;
            return appended;
        },
        [this](Appended appended) { showAppended(std::move(appended)); });
}

void TextEditorView::showAppended(Appended appended)
{
    using Outcome = Appended::Outcome;
    m_bytesRead += appended.readBytes;
    // The small view's blocks hold no carriage returns; its line table makes them.
    if (appended.outcome == Outcome::appended && !m_large && appended.text.contains(u'\r'))
        appended.outcome = Outcome::readWhole;
    if (appended.outcome == Outcome::readWhole || !m_file) {
        load(true);
        return;
    }
    // Typed into meanwhile: the user decides.
    if (hasUnsavedChanges()) {
        m_notice->showFor(m_document->changeText());
        return;
    }
    if (appended.outcome == Outcome::pastShown) {
        // The part shown is the same; only the size that the notice names grew.
        m_file->disk.stamp = appended.stamp;
        m_document->setLoaded(m_file->disk);
        m_truncation->setText(tr("Showing the first %1 of %2 \u2014 read only")
                                  .arg(byteCountFormatter().format(textFileReadCap),
                                       byteCountFormatter().format(appended.stamp.size)));
        Q_EMIT appendTaken();
        return;
    }
    takeAppended(m_file->disk, appended.bytes, appended.stamp);
    m_file->lastBytes = (m_file->lastBytes + appended.bytes).right(textFileTailBytes);
    m_document->setLoaded(m_file->disk);
    m_replacing = true;
    if (m_large) {
        m_large->appendText(appended.text);
    } else {
        QTextDocument *document = m_textView->document();
        // Not a step to undo: the file holds it.
        document->setUndoRedoEnabled(false);
        QTextCursor end(document);
        end.movePosition(QTextCursor::End);
        end.insertText(appended.text);
        document->setUndoRedoEnabled(true);
    }
    m_replacing = false;
    m_savedText += appended.text;
    m_file->text = m_savedText;
    if (!m_large) {
        m_lines = TextLines(m_savedText);
        baseline();
        rebuildLineTable();
    }
    m_edited = false;
    if (m_onChange)
        m_onChange();
    // Read again in part: the text shown is the file's as it is now.
    Q_EMIT reloaded();
    Q_EMIT appendTaken();
}

QString TextEditorView::truncationNotice() const
{
    return m_truncation->isHidden() ? QString() : m_truncation->text();
}

bool TextEditorView::takeFile(Loaded &result)
{
    m_notice->hide();
    m_file = std::move(result.file);
    if (m_file)
        m_document->setLoaded(m_file->disk);
    m_findBar->setSearchesPart(m_file && !m_file->isComplete);
    if (m_file && !m_file->isComplete) {
        m_truncation->setText(tr("Showing the first %1 of %2 \u2014 read only")
                                  .arg(byteCountFormatter().format(textFileReadCap),
                                       byteCountFormatter().format(m_file->disk.stamp.size)));
        m_truncation->show();
    } else {
        m_truncation->hide();
    }
    m_savedText = std::move(result.savedText);
    m_lines = std::move(result.lines);
    return m_file && m_file->isComplete && m_mode == Mode::edit;
}

void TextEditorView::present(Loaded result, bool keepPosition)
{
    const int position = int(m_large ? m_large->position() : m_textView->textCursor().position());
    const int scrolled = textArea()->verticalScrollBar()->value();
    const bool keep = keepPosition && m_loaded;
    useLargeView(false);
    const bool editable = takeFile(result);

    const bool colour = m_language && result.shown.size() <= colouringLimit;
    m_replacing = true;
    // Taking a document edits none of its blocks: the baseline made with it holds.
    std::optional<QList<int>> madeRevisions;
    if (result.document && result.document->document) {
        madeRevisions = std::move(result.document->revisions);
        adoptDocument(std::exchange(result.document->document, nullptr),
                      colour ? m_language->highlightName : QString());
    } else {
        if (m_highlighter)
            m_highlighter->setLanguage(colour ? m_language->highlightName : QString());
        m_textView->setPlainText(result.shown);
    }
    m_replacing = false;
    if (CodeTextView *code = codeTextView()) {
        code->setIndentUnit(result.indentUnit);
        code->setRulerLineCountHint(0);
    }
    m_textView->setReadOnly(!editable);
    m_textView->setTextInteractionFlags(editable ? Qt::TextEditorInteraction
                                                 : Qt::TextSelectableByMouse
                                                       | Qt::TextSelectableByKeyboard);
    applyFont();
    applyTheme();
    QTextCursor start(m_textView->document());
    if (keep)
        start.setPosition(std::min(position, m_textView->document()->characterCount() - 1));
    m_textView->setTextCursor(start);
    if (keep)
        m_textView->verticalScrollBar()->setValue(scrolled);
    else
        m_textView->ensureCursorVisible();
    m_textView->document()->clearUndoRedoStacks();
    if (madeRevisions && madeRevisions->size() == m_textView->document()->blockCount()) {
        m_baselineRevisions = std::move(*madeRevisions);
        m_edited = false;
    } else {
        baseline();
    }
    rebuildLineTable();
    announcePresented(keep);
}

// Tells the window and the user that a text is shown, and whether it replaced the same
// file's text in place.
void TextEditorView::announcePresented(bool reloadedInPlace)
{
    m_loaded = true;
    if (m_onChange)
        m_onChange();
    Q_EMIT cursorChanged();
    if (reloadedInPlace)
        Q_EMIT reloaded();
    Q_EMIT loaded();
}

void TextEditorView::presentLarge(Loaded result, bool keepPosition)
{
    const qsizetype position = m_large ? m_large->position() : m_textView->textCursor().position();
    const int scrolled = textArea()->verticalScrollBar()->value();
    const bool keep = keepPosition && m_loaded;
    useLargeView(true);
    const bool editable = takeFile(result);
    m_largeNewLine = result.newLine;
    m_replacing = true;
    m_large->setText(std::move(result.shown), std::move(result.index));
    m_replacing = false;
    m_large->setNewLine(result.newLine);
    m_large->setIndentUnit(result.indentUnit);
    if (CodeTextView *code = codeTextView())
        code->setIndentUnit(result.indentUnit);
    m_large->setReadOnly(!editable);
    applyFont();
    applyTheme();
    if (keep) {
        m_large->select(position, position);
        m_large->verticalScrollBar()->setValue(scrolled);
    }
    m_edited = false;
    announcePresented(keep);
}

void TextEditorView::useLargeView(bool large)
{
    if (large == (m_large != nullptr))
        return;
    const bool focused = textArea()->hasFocus();
    if (large) {
        m_large = new LargeTextView(this);
        m_large->setObjectName(QStringLiteral("largeTextEditor"));
        m_large->setAccessibleName(m_url.fileName());
        m_large->setFrameShape(QFrame::NoFrame);
        m_large->setReadOnly(true);
        connect(m_large, &LargeTextView::textChanged, this, &TextEditorView::textChanged);
        connect(m_large, &LargeTextView::cursorPositionChanged, this,
                &TextEditorView::cursorChanged);
        connect(m_large, &LargeTextView::findRequested, this, &TextEditorView::showFindBar);
        layout()->replaceWidget(m_textView, m_large);
        m_textView->hide();
        m_large->show();
        // What the small view held goes: the large text is the only copy on screen.
        if (!m_textView->document()->isEmpty()) {
            m_replacing = true;
            if (m_highlighter)
                m_highlighter->setLanguage(QString());
            m_textView->setPlainText(QString());
            m_textView->document()->clearUndoRedoStacks();
            m_replacing = false;
        }
        setFocusProxy(m_large);
    } else {
        layout()->replaceWidget(m_large, m_textView);
        m_textView->show();
        setFocusProxy(m_textView);
        // Deleted later: a signal of its own may be what brought the new text.
        m_large->hide();
        m_large->deleteLater();
        m_large = nullptr;
    }
    if (focused)
        textArea()->setFocus(Qt::OtherFocusReason);
}

QAbstractScrollArea *TextEditorView::textArea() const
{
    if (m_large)
        return m_large;
    return m_textView;
}

QString TextEditorView::shownText() const
{
    return m_large ? m_large->text() : m_textView->toPlainText();
}

void TextEditorView::goToLine(qsizetype line)
{
    if (m_large) {
        m_large->goToLine(line);
        return;
    }
    // The ruler's lines follow line feeds; the first block of the line starts it.
    qsizetype block = line - 1;
    if (CodeTextView *code = codeTextView(); code && m_lines.hasLoneCarriageReturn()) {
        const int blocks = m_textView->document()->blockCount();
        block = 0;
        while (block + 1 < blocks && code->ruler()->lineNumberOfBlock(int(block)) < line)
            ++block;
    }
    const QTextBlock target = m_textView->document()->findBlockByNumber(
        int(std::clamp<qsizetype>(block, 0, m_textView->document()->blockCount() - 1)));
    m_textView->setTextCursor(QTextCursor(target));
    m_textView->ensureCursorVisible();
}

void TextEditorView::adoptDocument(QTextDocument *document, const QString &language)
{
    QTextDocument *old = m_textView->document();
    disconnect(old, &QTextDocument::contentsChanged, this, &TextEditorView::textChanged);
    // The view owns the documents it was handed; its first one is the editor's own,
    // which the editor deletes when it takes another.
    const QPointer<QTextDocument> handedBefore = old->parent() == m_textView ? old : nullptr;
    document->setParent(m_textView);
    if (m_highlighter) {
        // Made on the first document, the highlighter would go with it.
        m_highlighter->setParent(this);
        m_highlighter->adoptDocument(document, language);
    }
    if (CodeTextView *code = codeTextView())
        code->takeDocument(document);
    else
        m_textView->setDocument(document);
    connect(document, &QTextDocument::contentsChanged, this, &TextEditorView::textChanged);
    if (handedBefore)
        handedBefore->deleteLater();
}

void TextEditorView::baseline()
{
    const QTextDocument *document = m_textView->document();
    m_baselineRevisions.clear();
    m_baselineRevisions.reserve(document->blockCount());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        m_baselineRevisions.append(block.revision());
    m_edited = false;
}

void TextEditorView::setFontSize(qreal points)
{
    const qreal size = std::clamp<qreal>(points, 9, 36);
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    applyFont();
}

QFont TextEditorView::editorFont() const
{
    QFont font;
    if (m_isCode) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(m_fontSize);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSizeF(m_fontSize + 1);
    }
    font.setWeight(QFont::Normal);
    return font;
}

void TextEditorView::applyFont()
{
    const QFont font = editorFont();
    m_textView->setFont(font);
    if (m_large)
        m_large->setFont(font);
    if (m_highlighter && !m_highlighter->language().isEmpty()) {
        SyntaxTheme theme = m_highlighter->theme();
        theme.setCodeFont(font);
        m_highlighter->themeChanged(theme);
    }
    if (CodeTextView *code = codeTextView())
        code->layoutRuler();
}

void TextEditorView::applyTheme()
{
    // Dark or light follows the luminance of the window's background.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    QColor background = palette().color(QPalette::Base);
    QColor foreground = palette().color(QPalette::Text);
    m_themeName = dark ? QStringLiteral("xcode-dark") : QStringLiteral("xcode");
    const SyntaxRules *largeRules =
        m_large && m_language ? syntaxRules(m_language->highlightName) : nullptr;
    if (largeRules) {
        if (std::optional<SyntaxTheme> theme = SyntaxTheme::named(m_themeName)) {
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPointSizeF(m_fontSize);
            theme->setCodeFont(font);
            if (m_large->isColoured())
                m_large->setTheme(*theme);
            else
                m_large->setColouring(largeRules, *theme);
            background = theme->background().value_or(background);
            foreground = dark ? QColor(Qt::white) : QColor(Qt::black);
        }
    } else if (m_highlighter && !m_highlighter->language().isEmpty()) {
        m_highlighter->setTheme(m_themeName);
        SyntaxTheme theme = m_highlighter->theme();
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(m_fontSize);
        theme.setCodeFont(font);
        m_highlighter->themeChanged(theme);
        background = theme.background().value_or(background);
        foreground = dark ? QColor(Qt::white) : QColor(Qt::black);
    }
    QPalette textPalette = m_textView->palette();
    textPalette.setColor(QPalette::Base, background);
    // The caret takes the text colour.
    textPalette.setColor(QPalette::Text, foreground);
    m_textView->setPalette(textPalette);
    const QColor band =
        dark ? QColor(255, 255, 255, qRound(255 * 0.06)) : QColor(0, 0, 0, qRound(255 * 0.045));
    if (CodeTextView *code = codeTextView()) {
        code->ruler()->setBackgroundColor(background);
        code->setCurrentLineColor(band);
    }
    m_textView->viewport()->update();
    if (m_large) {
        m_large->setPalette(textPalette);
        m_large->setRulerBackground(background);
        m_large->setCurrentLineColor(band);
    }
}

void TextEditorView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTheme();
}

void TextEditorView::rebuildLineTable()
{
    CodeTextView *code = codeTextView();
    if (code == nullptr)
        return;
    const QTextDocument *document = m_textView->document();
    QList<qsizetype> starts;
    // Only a file with lone carriage returns has blocks that start no line; the
    // others number every block.
    if (m_lines.hasLoneCarriageReturn()) {
        const QStringList terminators = m_lines.terminatorsFor(blockTexts(*document));
        starts.append(0);
        for (qsizetype i = 0; i + 1 < terminators.size(); ++i) {
            if (terminators.at(i).endsWith(u'\n'))
                starts.append(i + 1);
        }
    }
    const qsizetype before = code->ruler()->lineCount();
    code->ruler()->setLineTable(std::move(starts));
    if (code->ruler()->lineCount() != before)
        code->layoutRuler();
}

void TextEditorView::textChanged()
{
    if (m_replacing)
        return;
    m_edited.reset();
    if (!m_large
        && (m_lines.hasLoneCarriageReturn()
            || (codeTextView()
                && codeTextView()->ruler()->lineCount() != m_textView->document()->blockCount())))
        rebuildLineTable();
    if (m_onChange)
        m_onChange();
    Q_EMIT cursorChanged();
}

bool TextEditorView::hasUnsavedChanges() const
{
    if (m_mode == Mode::formattedJSON || !m_file)
        return false;
    if (m_edited)
        return *m_edited;
    if (m_large) {
        // Undone back to the text as read, or typed back to it.
        m_edited = !m_large->isAtCleanPoint() && !sameText(m_large->text(), m_savedText);
        return *m_edited;
    }
    const QTextDocument *document = m_textView->document();
    bool edited = document->blockCount() != m_lines.count();
    if (!edited) {
        // Only blocks touched since the baseline are compared with the file.
        int index = 0;
        for (QTextBlock block = document->begin(); block.isValid() && !edited;
             block = block.next(), ++index) {
            if (block.revision() != m_baselineRevisions.value(index, -1)
                && block.text() != m_lines.content(index))
                edited = true;
        }
    }
    m_edited = edited;
    return edited;
}

void TextEditorView::saveChanges(std::function<void(Result<void>)> completion)
{
    if (!m_file || !m_file->isComplete || m_mode == Mode::formattedJSON) {
        completion({});
        return;
    }
    if (m_saving) {
        // One write at a time: a second would race the first to the rename.
        m_waitingForSave.append(std::move(completion));
        return;
    }
    // The large view holds the text as it goes to disk; the small one's lines take
    // their endings back.
    const QString text =
        m_large ? m_large->text() : m_lines.rebuild(blockTexts(*m_textView->document()));
    auto data = encodeText(text, m_file->encoding);
    if (!data) {
        completion(Unexpected(data.error()));
        return;
    }
    m_saving = true;
    const quint64 revision = currentRevision();
    m_document->save(std::move(*data), [this, text, revision,
                                        completion = std::move(completion)](Result<void> saved) {
        m_saving = false;
        if (saved) {
            m_savedText = text;
            if (!m_large)
                m_lines = TextLines(text);
            if (currentRevision() != revision)
                m_edited.reset();
            else if (m_large) {
                m_large->markClean();
                m_edited = false;
            } else
                baseline();
            m_notice->hide();
            if (m_onChange)
                m_onChange();
            Q_EMIT cursorChanged();
        }
        const QList<std::function<void(Result<void>)>> waiting =
            std::exchange(m_waitingForSave, {});
        Q_EMIT saveFinished(saved.has_value());
        completion(saved);
        for (const auto &waiter : waiting)
            waiter(saved);
    });
}

void TextEditorView::revertChanges()
{
    if (!m_file)
        return;
    if (m_mode == Mode::edit && hasUnsavedChanges()) {
        // The saved text is back at once, so that whoever asked (a step, a close, the
        // next window of a quit) sees no edits; the file is then read again.
        m_replacing = true;
        if (m_large) {
            m_large->setText(m_savedText, TextLineIndex::of(m_savedText));
            m_edited = false;
        } else {
            m_textView->setPlainText(m_savedText);
            m_textView->document()->clearUndoRedoStacks();
            baseline();
            rebuildLineTable();
        }
        m_replacing = false;
    }
    m_url = m_file->url;
    load();
}

QString TextEditorView::indentationStatusText() const
{
    const QString unit = m_large          ? m_large->indentUnit()
                         : codeTextView() ? codeTextView()->indentUnit()
                                          : QStringLiteral("    ");
    if (unit == u"\t")
        return tr("Tabs");
    return tr("Spaces: %1").arg(unit.size());
}

QString TextEditorView::encodingStatusText() const
{
    if (!m_file)
        return {};
    return QString::fromLatin1(m_file->encoding);
}

QString TextEditorView::lineEndingStatusText() const
{
    // The saved text's lines were split on load and save: no scan of a large text
    // on every caret move.
    if (m_large)
        return m_largeNewLine == u"\r\n" ? QStringLiteral("CRLF") : QStringLiteral("LF");
    return m_lines.newLineEnding() == u"\r\n" ? QStringLiteral("CRLF") : QStringLiteral("LF");
}

qsizetype TextEditorView::caretLine() const
{
    if (m_large)
        return m_large->lineOf(m_large->position()) + 1;
    CodeTextView *code = codeTextView();
    if (code == nullptr)
        return 1;
    return code->ruler()->lineNumberOfBlock(m_textView->textCursor().blockNumber());
}

qsizetype TextEditorView::caretColumn() const
{
    if (m_large)
        return m_large->position() - m_large->lineStart(m_large->lineOf(m_large->position())) + 1;
    const QTextCursor cursor = m_textView->textCursor();
    qsizetype lineStart = cursor.block().position();
    if (CodeTextView *code = codeTextView(); code && m_lines.hasLoneCarriageReturn()) {
        // The line starts at the block that starts its number.
        const qsizetype line = code->ruler()->lineNumberOfBlock(cursor.blockNumber());
        QTextBlock block = cursor.block();
        while (block.previous().isValid()
               && code->ruler()->lineNumberOfBlock(block.previous().blockNumber()) == line)
            block = block.previous();
        lineStart = block.position();
    }
    return cursor.position() - lineStart + 1;
}

void TextEditorView::showFindBar() { m_findBar->open(); }

quint64 TextEditorView::currentRevision() const
{
    return m_large ? m_large->revision() : quint64(m_textView->document()->revision());
}

} // namespace Vorel
