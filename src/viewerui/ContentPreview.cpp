#include "viewerui/ContentPreview.h"

#include "viewer/ViewerKind.h"
#include "viewerui/CodeEditorView.h"
#include "viewerui/GenericPreview.h"
#include "viewerui/LargeTextView.h"
#include "viewerui/ViewerFactory.h"

#include <QAbstractItemView>
#include <QChildEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace Vorel {

namespace {

// The kinds whose own view a preview shows; the rest keep the thumbnail or icon (3D
// models and vector animations start a renderer, word documents an office suite).
bool isPreviewedKind(ViewerKind kind)
{
    switch (kind) {
    case ViewerKind::text:
    case ViewerKind::json:
    case ViewerKind::markdown:
    case ViewerKind::html:
    case ViewerKind::table:
    case ViewerKind::pdf:
    case ViewerKind::font:
    case ViewerKind::archive:
        return true;
    default:
        return false;
    }
}

} // namespace

ContentPreview::ContentPreview(const FileItem &item, ThumbnailCache *thumbnails, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_thumbnails(thumbnails)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new GenericPreview(item, thumbnails, this);
    layout->addWidget(m_content);
    m_rest.setSingleShot(true);
    m_rest.setInterval(restMs);
    connect(&m_rest, &QTimer::timeout, this, &ContentPreview::classify);
    m_rest.start();
}

ContentPreview::~ContentPreview() { stopViewer(); }

void ContentPreview::stopViewer()
{
    if (m_isStopped)
        return;
    m_isStopped = true;
    m_rest.stop();
    m_classifying.cancel();
    if (auto *stoppable = dynamic_cast<StoppableViewer *>(m_content.data()))
        stoppable->stopViewer();
}

bool ContentPreview::followsItsFile() const
{
    if (qobject_cast<TextEditorView *>(m_content))
        return true;
    auto *code = qobject_cast<CodeEditorView *>(m_content);
    return code && code->editor()->mode() == TextEditorView::Mode::edit;
}

void ContentPreview::classify()
{
    // The kind may take a look at the file's first bytes: never on the main thread.
    m_classifying = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [item = m_item](const IoExecutor::Token &) { return viewerKind(item); },
        [this](std::optional<ViewerKind> kind) {
            if (m_isStopped || !kind || !isPreviewedKind(*kind))
                return;
            ViewerContext context;
            context.thumbnails = m_thumbnails;
            if (QWidget *view = makeViewer(m_item, *kind, context, this))
                show(view);
        });
}

void ContentPreview::show(QWidget *view)
{
    keepReadOnly(view);
    // A preview shows the rendered side only: its source side is the viewer's to edit.
    if (auto *switcher = view->findChild<QWidget *>(QStringLiteral("sideSwitcher")))
        switcher->hide();
    layout()->replaceWidget(m_content, view);
    delete m_content;
    m_content = view;
    Q_EMIT contentShown();
}

void ContentPreview::keepReadOnly(QWidget *widget)
{
    widget->installEventFilter(this);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        plain->setReadOnly(true);
    else if (auto *rich = qobject_cast<QTextEdit *>(widget))
        rich->setReadOnly(true);
    else if (auto *large = qobject_cast<LargeTextView *>(widget))
        large->setReadOnly(true);
    else if (auto *items = qobject_cast<QAbstractItemView *>(widget))
        items->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        keepReadOnly(child);
}

bool ContentPreview::eventFilter(QObject *watched, QEvent *event)
{
    // Views make their editors late (a source side opened later) and make them
    // editable once a file has loaded; a preview never edits.
    if (event->type() == QEvent::ChildPolished) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType())
            keepReadOnly(static_cast<QWidget *>(child));
    } else if (event->type() == QEvent::ReadOnlyChange) {
        // Once the view has finished what it is doing: it may go on to set the editor's
        // interaction flags, which make it editable again. Only an editor that is editable
        // by then is set again: setting it announces a change even when there is none,
        // which would come back here and keep the main thread busy for as long as the
        // preview shows.
        const QPointer<QObject> editor(watched);
        QMetaObject::invokeMethod(
            this,
            [editor] {
                if (auto *plain = qobject_cast<QPlainTextEdit *>(editor)) {
                    if (!plain->isReadOnly())
                        plain->setReadOnly(true);
                } else if (auto *rich = qobject_cast<QTextEdit *>(editor)) {
                    if (!rich->isReadOnly())
                        rich->setReadOnly(true);
                } else if (auto *large = qobject_cast<LargeTextView *>(editor)) {
                    if (!large->isReadOnly())
                        large->setReadOnly(true);
                }
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Vorel
