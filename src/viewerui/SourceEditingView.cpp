/*
 * Switches one pane between a rendered preview and a source editor for the same URL. showSide does
 * the switching: a preview is torn down and made anew each time, while the editor is created on
 * first use and then kept. A save or a reported change in the file's folder renews the preview
 * through refreshPreview. Zoom commands go to the side shown; saving, reverting and the unsaved
 * state go to the editor, if there is one yet.
 */
#include "viewerui/SourceEditingView.h"

#include "model/DirectoryWatcher.h"
#include "platform/LocalPath.h"
#include "viewerui/CodeEditorView.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/TextEditorView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <optional>

namespace Vorel {

SourceEditingView::SourceEditingView(const QUrl &url,
                                     std::function<QWidget *()> makePreview,
                                     QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_makePreview(std::move(makePreview))
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("sideSwitcher"));
    m_previewButton = new QToolButton(bar);
    m_previewButton->setText(tr("Preview"));
    // The keys of the other platform's tool tips belong to the browser's view
    // modes here, so the tips name none.
    m_previewButton->setToolTip(tr("Rendered"));
    m_editButton = new QToolButton(bar);
    m_editButton->setText(tr("Edit"));
    m_editButton->setToolTip(tr("Edit the source"));
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (QToolButton *button : {m_previewButton, m_editButton}) {
        button->setCheckable(true);
        button->setAutoRaise(false);
        group->addButton(button);
    }
    m_previewButton->setChecked(true);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 6, 12, 6);
    barLayout->setSpacing(0);
    barLayout->addStretch(1);
    barLayout->addWidget(m_previewButton);
    barLayout->addWidget(m_editButton);
    barLayout->addStretch(1);

    m_savedFileNote = new QLabel(
        tr("This preview shows the file as last saved. Save to see your edits here."), this);
    m_savedFileNote->setObjectName(QStringLiteral("savedFileNote"));
    m_savedFileNote->setTextFormat(Qt::PlainText);
    m_savedFileNote->setContentsMargins(14, 4, 14, 4);
    QPalette secondary = m_savedFileNote->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    m_savedFileNote->setPalette(secondary);
    m_savedFileNote->hide();

    auto *content = new QWidget(this);
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(0, 0, 0, 0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_savedFileNote);
    layout->addWidget(content, 1);

    // setChecked does not emit clicked, so showSide can check a button without being called again.
    connect(m_previewButton, &QToolButton::clicked, this, [this] { showSide(false); });
    connect(m_editButton, &QToolButton::clicked, this, [this] { showSide(true); });
    // Needs m_content and m_savedFileNote, which are set up above.
    showSide(false);

    m_watch = new DirectoryWatcher({}, this);
    const QByteArray path = localPathBytes(url);
    // The name is captured by value, since path ends with the constructor. A change naming only
    // other files is passed over unless it is marked complete.
    connect(m_watch, &DirectoryWatcher::folderChanged, this, [this, name = localFileName(path)] {
        // The watcher reports at most once a second under a stream of changes.
        if (m_watch->change().isComplete || m_watch->change().names.contains(name))
            refreshPreview();
    });
    // With an empty path nothing is watched, and the preview is renewed only by a save or a click
    // on its button.
    if (!path.isEmpty())
        m_watch->watch(urlFromLocalPath(parentLocalPath(path)));
}

SourceEditingView::~SourceEditingView()
{
    // The preview still exists here: child widgets are deleted by the QWidget destructor, after
    // this body.
    stopViewer();
    // A hidden editor has no parent to delete it.
    if (m_editor && m_editor->parent() == nullptr)
        delete m_editor.data();
}

// The checked button is the only record of which side is shown, so showSide sets it before
// anything that asks.
bool SourceEditingView::isShowingSource() const { return m_editButton->isChecked(); }

// Null until the source side has been shown once. An editor that is not a TextEditorView itself is
// searched for one among its descendants.
TextEditorView *SourceEditingView::textEditor() const
{
    if (!m_editor)
        return nullptr;
    if (auto *editor = qobject_cast<TextEditorView *>(m_editor.data()))
        return editor;
    return m_editor->findChild<TextEditorView *>();
}

// Calling it for the side already shown is allowed, and is how refreshPreview gets a new
// rendering.
void SourceEditingView::showSide(bool source)
{
    (source ? m_editButton : m_previewButton)->setChecked(true);
    if (m_preview) {
        QWidget *old = m_preview;
        // Cleared before the teardown, so nothing called from there can reach the old preview
        // through this view.
        m_preview = nullptr;
        m_content->removeWidget(old);
        tearDownPreviewView(old);
    }
    if (m_editor && m_editor->parent() != nullptr) {
        m_content->removeWidget(m_editor);
        m_editor->hide();
        // Without a parent the editor keeps its unsaved text for the next switch, but Qt no longer
        // deletes it; the destructor does.
        m_editor->setParent(nullptr);
    }

    QWidget *shown = nullptr;
    if (source) {
        if (!m_editor) {
            if (TextEditorView::isCodeFile(m_url, TextEditorView::Mode::edit))
                m_editor = new CodeEditorView(m_url, TextEditorView::Mode::edit);
            else
                m_editor = new TextEditorView(m_url, TextEditorView::Mode::edit);
        }
        if (TextEditorView *editor = textEditor()) {
            // The callback holds the view weakly, so a change reported after the view is gone does
            // nothing.
            QPointer<SourceEditingView> self(this);
            editor->setOnChange([self] {
                if (self)
                    self->changed();
            });
        }
        shown = m_editor;
    } else {
        // Without a factory an empty widget stands in, because shown is used below.
        m_preview = m_makePreview ? m_makePreview() : new QWidget;
        shown = m_preview;
        // A rendering made anew keeps the zoom the user chose for the last.
        if (ZoomableViewer *zoomable = shownZoomable()) {
            // Steps of -2 zoom out twice, and 0 leaves the rendering as made. The calls go
            // straight to the viewer, so they are not counted again.
            for (int i = 0; i < std::abs(m_previewZoomSteps); ++i)
                m_previewZoomSteps > 0 ? zoomable->zoomIn() : zoomable->zoomOut();
        }
    }
    m_content->addWidget(shown);
    shown->show();
    updateSavedFileNote();
    if (source) {
        // Focus is taken only in a window already on screen.
        if (TextEditorView *editor = textEditor(); editor && window()->isVisible())
            editor->textArea()->setFocus(Qt::OtherFocusReason);
    }
}

void SourceEditingView::changed()
{
    updateSavedFileNote();
    if (m_onChange)
        m_onChange();
}

void SourceEditingView::updateSavedFileNote()
{
    m_savedFileNote->setVisible(!isShowingSource() && hasUnsavedChanges());
}

// The preview itself is tried first, then a text editor inside it. Callers must expect null.
ZoomableViewer *SourceEditingView::shownZoomable() const
{
    if (isShowingSource())
        return textEditor();
    if (auto *zoomable = dynamic_cast<ZoomableViewer *>(m_preview.data()))
        return zoomable;
    return findFirst<TextEditorView>(m_preview.data());
}

// A step of +1 or -1 is added to the count, and no step puts it back to 0. Two zooms in and one
// out leave 1, so the next rendering is zoomed in once.
void SourceEditingView::zoomShown(void (ZoomableViewer::*command)(), std::optional<int> step)
{
    ZoomableViewer *zoomable = shownZoomable();
    if (zoomable == nullptr)
        return;
    (zoomable->*command)();
    // The rendered side remembers its steps, to make them again on a new rendering.
    if (!isShowingSource())
        m_previewZoomSteps = step ? m_previewZoomSteps + *step : 0;
}

void SourceEditingView::zoomIn() { zoomShown(&ZoomableViewer::zoomIn, +1); }

void SourceEditingView::zoomOut() { zoomShown(&ZoomableViewer::zoomOut, -1); }

void SourceEditingView::zoomToActualSize()
{
    zoomShown(&ZoomableViewer::zoomToActualSize, std::nullopt);
}

void SourceEditingView::zoomToFit() { zoomShown(&ZoomableViewer::zoomToFit, std::nullopt); }

// Before the source side is first shown there is no editor, hence nothing unsaved.
bool SourceEditingView::hasUnsavedChanges() const
{
    TextEditorView *editor = textEditor();
    return editor != nullptr && editor->mode() == TextEditorView::Mode::edit
           && editor->hasUnsavedChanges();
}

void SourceEditingView::saveChanges(std::function<void(Result<void>)> completion)
{
    TextEditorView *editor = textEditor();
    // With no editor there is nothing to write, but the caller still gets its completion, at once.
    if (editor == nullptr) {
        changed();
        completion({});
        return;
    }
    QPointer<SourceEditingView> self(this);
    editor->saveChanges([self, completion = std::move(completion)](Result<void> saved) {
        // A failed save leaves the preview as it is. The completion runs either way, even if the
        // view has gone meanwhile.
        if (self && saved) {
            self->refreshPreview();
            self->changed();
        }
        completion(saved);
    });
}

void SourceEditingView::refreshPreview()
{
    // On the source side nothing is needed, as switching back makes a new preview anyway.
    if (!isShowingSource())
        showSide(false);
}

void SourceEditingView::revertChanges()
{
    if (TextEditorView *editor = textEditor())
        editor->revertChanges();
    // Comes after the revert, so the note and the listener see the editor's state from then on.
    changed();
}

// Reaches only a preview that can be stopped; the editor is left alone.
void SourceEditingView::stopViewer()
{
    if (auto *stoppable = dynamic_cast<StoppableViewer *>(m_preview.data()))
        stoppable->stopViewer();
}

} // namespace Vorel
