#include "viewerui/RichTextEditorView.h"

#include "platform/FileBytes.h"
#include "platform/LocalPath.h"
#include "platform/Trash.h"
#include "viewer/OfficeSession.h"
#include "viewerui/DocumentFile.h"
#include "viewerui/FindBar.h"

#include <QBuffer>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTextDocumentWriter>
#include <QTextList>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace Vorel {

namespace {

// RTF files with large pictures run to tens of megabytes; more is no document.
constexpr qint64 maximumDocumentBytes = 256LL * 1024 * 1024;

QString cannotRead(const QString &reason)
{
    return RichTextEditorView::tr("This document can\u2019t be read: ") + reason;
}

// The extension the suite reads a Word or OpenDocument file by.
QString officeExtension(const QUrl &url, RichTextType type)
{
    if (type == RichTextType::openDocument)
        return QStringLiteral("odt");
    const QString extension =
        QString::fromUtf8(fileNameBytes(url)).section(QLatin1Char('.'), -1).toLower();
    return extension == QLatin1String("doc") ? extension : QStringLiteral("docx");
}

// The suite's export filter that writes a file of the format it was read in.
QString officeFilter(const QString &extension)
{
    if (extension == QLatin1String("odt"))
        return QStringLiteral("writer8");
    if (extension == QLatin1String("doc"))
        return QStringLiteral("MS Word 97");
    return QStringLiteral("MS Word 2007 XML");
}

// Reads RTF into a document of its own, on the worker: even unlaid, a list of twenty
// thousand items takes a good part of a second, and read into the document on screen
// each item laid the whole list out again. The document has no parent and nothing here
// asks for its layout, so everything it makes (its frames, lists and tables) is its child
// and goes with it to the view's thread, where it is laid out once shown.
QTextDocument *readDocument(const QByteArray &rtf,
                            const QString &failure,
                            const QFont &font,
                            QThread *viewThread,
                            RtfReadResult *read,
                            QList<ParagraphRecord> *paragraphs)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font);
    document->setDocumentMargin(32);
    // Nothing read is undone.
    document->setUndoRedoEnabled(false);
    read->failure = failure;
    if (failure.isEmpty()) {
        *read = readRtf(rtf, document.get());
        if (!read->failure.isEmpty())
            document->clear();
    }
    document->setUndoRedoEnabled(true);
    document->setModified(false);
    *paragraphs = paragraphRecords(*document);
    // The layout is made here, unlaid: with no page size it lays nothing out, and the
    // view lays the document out once, at its width. Made by the view, it would lay the
    // whole document out at no width first, and then again at the view's.
    document->setPageSize(QSizeF(0, 0));
    document->documentLayout();
    document->moveToThread(viewThread);
    return document.release();
}

QToolButton *toggle(QWidget *parent, const QString &text, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setCheckable(true);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// A document read on the worker, on its way to the view, which takes it. The result
// holding this may be dropped on either thread: the queued call that hands it over is
// let go by the worker too, sometimes last, after the view took the document and
// perhaps deleted it. So a document taken is never touched again here; one never taken
// (the read cancelled, the view gone) is deleted on the view's thread, where it lives.
class RichTextEditorView::ReadDocument
{
public:
    explicit ReadDocument(QTextDocument *document)
        : m_document(document)
    {
    }
    ReadDocument(const ReadDocument &) = delete;
    ReadDocument &operator=(const ReadDocument &) = delete;
    ~ReadDocument()
    {
        if (m_document == nullptr)
            return;
        if (m_document->thread() == QThread::currentThread())
            delete m_document;
        else
            m_document->deleteLater();
    }

    QTextDocument *take() { return std::exchange(m_document, nullptr); }

private:
    QTextDocument *m_document;
};

bool RichTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    if (m_isTextOnly)
        return source->hasText();
    return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void RichTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (m_isTextOnly) {
        if (source->hasText())
            textCursor().insertText(source->text());
        return;
    }
    if (!source->hasImage()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    const QImage image = qvariant_cast<QImage>(source->imageData());
    if (image.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QUrl name(QStringLiteral("vorel-image:")
                    + QUuid::createUuid().toString(QUuid::WithoutBraces));
    document()->addResource(QTextDocument::ImageResource, name, png);
    QTextImageFormat format;
    format.setName(name.toString());
    format.setWidth(image.width());
    format.setHeight(image.height());
    textCursor().insertImage(format);
}

RichTextEditorView::RichTextEditorView(const QUrl &url, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_type(richTextType(url))
    , m_formatBar(new QWidget(this))
    , m_message(new QLabel(this))
    , m_edit(new RichTextEdit(this))
{
    // The suite is told of paragraphs, their text, looks, alignment and lists: a picture
    // or table pasted in would be lost at the save.
    m_edit->setTakesTextOnly(m_type != RichTextType::rtf);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildFormatBar(m_formatBar);
    layout->addWidget(m_formatBar);
    m_document = new DocumentFile(url, this);
    m_notice = new DiskChangeNotice(this);
    layout->addWidget(m_notice);
    m_message->setObjectName(QStringLiteral("documentMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setContentsMargins(14, 6, 14, 6);
    QFont small = m_message->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_message->setFont(small);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_message);
    m_findBar = new FindBar(m_edit, this);
    layout->addWidget(m_findBar);
    layout->addWidget(m_edit);
    connect(m_edit, &RichTextEdit::findRequested, m_findBar, &FindBar::open);

    // A document is laid out for paper: its own colours (black text set in the
    // file, shaded cells) stay legible only on a light page, so the page keeps light
    // colours on a dark window; the bars around it follow the window.
    QPalette page = m_edit->palette();
    page.setColor(QPalette::Base, Qt::white);
    page.setColor(QPalette::Text, Qt::black);
    m_edit->setPalette(page);
    m_edit->setAcceptRichText(true);
    m_edit->setLineWrapMode(QTextEdit::WidgetWidth);
    // The scroll bar is always there, as on a word processor's page: one that appears once
    // the document is laid out narrows the page, and the whole document is laid out again.
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setUndoRedoEnabled(true);
    m_edit->document()->setDocumentMargin(32);
    m_edit->setReadOnly(true);
    connect(m_edit, &QTextEdit::currentCharFormatChanged, this, [this] { syncFormatBar(); });
    connect(m_edit, &QTextEdit::cursorPositionChanged, this, [this] { syncFormatBar(); });
    connect(m_document, &DocumentFile::changedOnDisk, this, [this] {
        m_document->reloadOrNotify(
            m_notice, [this] { return hasUnsavedChanges(); }, [this] { loadDocument(true); });
    });
    connect(m_notice, &DiskChangeNotice::reloadRequested, this, [this] { revertChanges(); });
    connect(m_notice, &DiskChangeNotice::keepRequested, this,
            [this] { m_document->adoptDiskCopy(); });
    setFocusProxy(m_edit);
    loadDocument();
}

RichTextEditorView::~RichTextEditorView()
{
    // Closing the view stops the suite's work for it: the next request starts it anew.
    m_read.cancel();
    m_convertingForSave.cancel();
}

QString RichTextEditorView::message() const
{
    return m_message->isHidden() ? QString() : m_message->text();
}

void RichTextEditorView::setMessage(const QString &text)
{
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
}

void RichTextEditorView::changed()
{
    if (m_onChange)
        m_onChange();
}

void RichTextEditorView::buildFormatBar(QWidget *bar)
{
    bar->setObjectName(QStringLiteral("formatBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    m_font = new QFontComboBox(bar);
    m_font->setToolTip(tr("Font"));
    row->addWidget(m_font);
    m_size = new QComboBox(bar);
    m_size->setEditable(true);
    m_size->setToolTip(tr("Size"));
    for (int size : {8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 24, 28, 36, 48, 64, 72})
        m_size->addItem(QString::number(size));
    row->addWidget(m_size);
    m_bold = toggle(bar, tr("B"), tr("Bold"));
    QFont boldFont = m_bold->font();
    boldFont.setBold(true);
    m_bold->setFont(boldFont);
    m_italic = toggle(bar, tr("I"), tr("Italic"));
    QFont italicFont = m_italic->font();
    italicFont.setItalic(true);
    m_italic->setFont(italicFont);
    m_underline = toggle(bar, tr("U"), tr("Underline"));
    QFont underlineFont = m_underline->font();
    underlineFont.setUnderline(true);
    m_underline->setFont(underlineFont);
    row->addWidget(m_bold);
    row->addWidget(m_italic);
    row->addWidget(m_underline);
    auto *color = new QToolButton(bar);
    color->setText(tr("Colour\u2026"));
    color->setAutoRaise(true);
    row->addWidget(color);
    m_alignment = new QComboBox(bar);
    m_alignment->setToolTip(tr("Alignment"));
    m_alignment->addItem(tr("Left"), int(Qt::AlignLeft));
    m_alignment->addItem(tr("Centre"), int(Qt::AlignHCenter));
    m_alignment->addItem(tr("Right"), int(Qt::AlignRight));
    m_alignment->addItem(tr("Justified"), int(Qt::AlignJustify));
    row->addWidget(m_alignment);
    auto *bullets = new QToolButton(bar);
    bullets->setText(tr("\u2022 List"));
    bullets->setAutoRaise(true);
    auto *numbers = new QToolButton(bar);
    numbers->setText(tr("1. List"));
    numbers->setAutoRaise(true);
    row->addWidget(bullets);
    row->addWidget(numbers);
    row->addStretch(1);

    auto merge = [this](const QTextCharFormat &format) {
        m_edit->mergeCurrentCharFormat(format);
        m_edit->setFocus();
    };
    connect(m_font, &QFontComboBox::currentFontChanged, this, [merge](const QFont &font) {
        QTextCharFormat format;
        format.setFontFamilies({font.family()});
        merge(format);
    });
    connect(m_size, &QComboBox::textActivated, this, [merge](const QString &text) {
        bool ok = false;
        const double size = text.toDouble(&ok);
        if (!ok || size <= 0 || size > 1000)
            return;
        QTextCharFormat format;
        format.setFontPointSize(size);
        merge(format);
    });
    connect(m_bold, &QToolButton::clicked, this, [merge](bool on) {
        QTextCharFormat format;
        format.setFontWeight(on ? QFont::Bold : QFont::Normal);
        merge(format);
    });
    connect(m_italic, &QToolButton::clicked, this, [merge](bool on) {
        QTextCharFormat format;
        format.setFontItalic(on);
        merge(format);
    });
    connect(m_underline, &QToolButton::clicked, this, [merge](bool on) {
        QTextCharFormat format;
        format.setFontUnderline(on);
        merge(format);
    });
    connect(color, &QToolButton::clicked, this, [this, merge] {
        auto *dialog = new QColorDialog(m_edit->textColor(), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QColorDialog::colorSelected, this, [merge](const QColor &chosen) {
            QTextCharFormat format;
            format.setForeground(chosen);
            merge(format);
        });
        dialog->open();
    });
    connect(m_alignment, &QComboBox::activated, this, [this](int index) {
        m_edit->setAlignment(Qt::Alignment(m_alignment->itemData(index).toInt()));
        m_edit->setFocus();
    });
    auto list = [this](QTextListFormat::Style style) {
        QTextCursor cursor = m_edit->textCursor();
        if (QTextList *current = cursor.currentList();
            current && current->format().style() == style) {
            // The same list again takes the paragraph out of it.
            current->remove(cursor.block());
            QTextBlockFormat block = cursor.blockFormat();
            block.setIndent(0);
            cursor.setBlockFormat(block);
        } else {
            QTextListFormat format;
            format.setStyle(style);
            format.setIndent(1);
            cursor.createList(format);
        }
        m_edit->setFocus();
    };
    connect(bullets, &QToolButton::clicked, this, [list] { list(QTextListFormat::ListDisc); });
    connect(numbers, &QToolButton::clicked, this, [list] { list(QTextListFormat::ListDecimal); });
}

void RichTextEditorView::syncFormatBar()
{
    const QTextCharFormat format = m_edit->currentCharFormat();
    const QSignalBlocker fontBlock(m_font);
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty())
        m_font->setCurrentFont(QFont(families.first()));
    const QSignalBlocker sizeBlock(m_size);
    const double size = format.fontPointSize();
    m_size->setEditText(QString::number(size > 0 ? size : 12.0));
    m_bold->setChecked(format.fontWeight() >= QFont::Bold);
    m_italic->setChecked(format.fontItalic());
    m_underline->setChecked(format.fontUnderline());
    const QSignalBlocker alignBlock(m_alignment);
    const int alignment = int(m_edit->alignment() & Qt::AlignHorizontal_Mask);
    const int index = m_alignment->findData(alignment);
    m_alignment->setCurrentIndex(index < 0 ? 0 : index);
}

void RichTextEditorView::loadDocument(bool keepPosition)
{
    m_read.cancel();
    m_isEditable = false;
    m_edit->setReadOnly(true);
    m_formatBar->setEnabled(false);
    if (!keepPosition)
        setMessage(tr("Opening\u2026"));
    const QUrl url = m_document->url();
    const RichTextType type = m_type;
    const QFont font = m_edit->document()->defaultFont();
    QThread *const viewThread = thread();
    m_read = IoExecutor::shared().run(
        // The office suite takes seconds and serves one document at a time: Word and
        // OpenDocument files wait for it with the other tools, not in the way of stats.
        type == RichTextType::rtf ? IoExecutor::Lane::Metadata : IoExecutor::Lane::Tools, this,
        [url, type, font, viewThread](const IoExecutor::Token &token) {
            Loaded loaded;
            QByteArray rtf;
            QString failure;
            if (type == RichTextType::rtf) {
                auto read = readFileForEditing(localPathBytes(url), maximumDocumentBytes);
                if (read && read->isComplete) {
                    rtf = read->loaded.bytes;
                    loaded.disk = std::move(read->loaded);
                } else {
                    failure = tr("The file could not be opened.");
                }
            } else {
                // The bytes converted are the bytes the save later checks the disk against.
                auto read = readFileForEditing(localPathBytes(url), maximumDocumentBytes);
                if (!read || !read->isComplete) {
                    failure = tr("The file could not be opened.");
                } else if (Result<QByteArray> converted = OfficeSession::shared().convert(
                               read->loaded.bytes, officeExtension(url, type),
                               QStringLiteral("Rich Text Format"), token)) {
                    rtf = std::move(*converted);
                    loaded.disk = std::move(read->loaded);
                } else {
                    failure = converted.error().detail.isEmpty()
                                  ? converted.error().message
                                  : converted.error().message + u' ' + converted.error().detail;
                }
            }
            if (!token.isCancelled())
                loaded.document = std::make_shared<ReadDocument>(
                    readDocument(rtf, failure, font, viewThread, &loaded.read,
                                 &loaded.paragraphs));
            return loaded;
        },
        [this, keepPosition](const Loaded &loaded) { apply(loaded, keepPosition); });
}

void RichTextEditorView::apply(const Loaded &result, bool keepPosition)
{
    const int position = m_edit->textCursor().position();
    const int scrolled = m_edit->verticalScrollBar()->value();
    m_notice->hide();
    if (result.disk)
        m_document->setLoaded(*result.disk);
    m_loading = true;
    // A result is handed over only when its read was not cancelled, so it holds a document.
    QTextDocument *document = result.document->take();
    showDocument(document);
    const RtfReadResult &read = result.read;
    if (!read.failure.isEmpty()) {
        setMessage(cannotRead(read.failure));
        m_isEditable = false;
    } else {
        m_attributes = read.attributes;
        m_paragraphs = result.paragraphs;
        if (m_type != RichTextType::rtf) {
            // The suite writes the edits into the document itself, so what the editor
            // cannot show (headers, footnotes, sections) stays in it.
            setMessage(tr("Saving writes your changes into the document and keeps the rest as "
                          "it was. Pictures and tables can\u2019t be added here: what you paste "
                          "comes in as text."));
            m_isEditable = true;
        } else if (!read.unkept.isEmpty()) {
            setMessage(tr("Read only: this document has %1 that Vorel can\u2019t keep. Use Open "
                          "in App to edit it.")
                           .arg(joinedList(read.unkept)));
            m_isEditable = false;
        } else {
            setMessage(QString());
            m_isEditable = true;
        }
    }
    document->clearUndoRedoStacks();
    document->setModified(false);
    m_edit->setReadOnly(!m_isEditable);
    m_formatBar->setEnabled(m_isEditable);
    m_version = 0;
    m_savedVersion = 0;
    m_loading = false;
    if (keepPosition) {
        QTextCursor cursor(document);
        cursor.setPosition(std::clamp(position, 0, document->characterCount() - 1));
        m_edit->setTextCursor(cursor);
        m_edit->verticalScrollBar()->setValue(scrolled);
    } else {
        m_edit->moveCursor(QTextCursor::Start);
    }
    syncFormatBar();
    changed();
    Q_EMIT loaded();
}

void RichTextEditorView::showDocument(QTextDocument *document)
{
    // The editor's first document belongs to its text control, which deletes it on the
    // change; one shown here is the editor's child and is deleted here once replaced.
    QTextDocument *previous = m_edit->document();
    const bool isShownHere = previous->parent() == m_edit;
    document->setParent(m_edit);
    m_edit->setDocument(document);
    if (isShownHere)
        previous->deleteLater();
    connect(document, &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (m_loading || (removed == 0 && added == 0))
            return;
        ++m_version;
        changed();
    });
}

void RichTextEditorView::saveChanges(std::function<void(Result<void>)> completion)
{
    if (!m_isEditable) {
        completion({});
        return;
    }
    if (m_document->isSaving() || m_preparingSave) {
        // One write at a time: a second would race the first to the rename.
        m_waitingForSave.append(std::move(completion));
        return;
    }
    const int version = m_version;
    auto written = [this, version, completion = std::move(completion)](Result<void> saved) {
        if (saved) {
            m_savedVersion = version;
            m_notice->hide();
            changed();
        }
        const auto waiting = std::exchange(m_waitingForSave, {});
        completion(saved);
        for (const auto &waiter : waiting)
            waiter(saved);
    };
    if (m_type == RichTextType::rtf) {
        m_document->save(writeRtf(m_edit->document(), m_attributes), std::move(written));
        return;
    }
    // A Word or OpenDocument file stays the suite's: it opens the document as it was
    // read and changes only the paragraphs edited here, so styles, page set-up,
    // properties and everything the editor does not show are kept. The first save of
    // the session puts a copy of the file as read in the Trash, to be put back.
    const QList<ParagraphRecord> paragraphs = paragraphRecords(*m_edit->document());
    const QByteArray edits = documentEdits(m_paragraphs, paragraphs);
    const QByteArray original = m_document->loaded().bytes;
    const QString extension = officeExtension(m_url, m_type);
    const QByteArray path = localPathBytes(m_url);
    const bool keepOriginal = !m_originalKept;
    m_preparingSave = true;
    m_convertingForSave = IoExecutor::shared().run(
        IoExecutor::Lane::Tools, this,
        [original, extension, edits, path, keepOriginal](const IoExecutor::Token &token) {
            Result<QByteArray> saved = OfficeSession::shared().applyEdits(
                original, extension, edits, officeFilter(extension), token);
            if (saved && keepOriginal) {
                if (auto copied = Trash::copyToTrash(path, original); !copied)
                    return Result<QByteArray>(Unexpected(makeError(
                        copied.error().code,
                        tr("The original could not be put in the Trash, so nothing was saved."),
                        copied.error().detail)));
            }
            return saved;
        },
        [this, paragraphs, keepOriginal, written = std::move(written)](
            const Result<QByteArray> &converted) mutable {
            m_preparingSave = false;
            if (!converted) {
                written(Unexpected(makeError(converted.error().code,
                                             tr("The document “%1” couldn’t be saved.")
                                                 .arg(displayName(fileNameBytes(m_url))),
                                             converted.error().message + u' '
                                                 + converted.error().detail,
                                             displayPath(m_url))));
                return;
            }
            if (keepOriginal)
                m_originalKept = true;
            m_document->save(*converted,
                             [this, paragraphs, written = std::move(written)](Result<void> saved) {
                                 // What was saved is what the next save's edits start from.
                                 if (saved)
                                     m_paragraphs = paragraphs;
                                 written(saved);
                             });
        });
}

void RichTextEditorView::revertChanges()
{
    loadDocument();
    m_version = 0;
    m_savedVersion = 0;
    changed();
}

} // namespace Vorel
