#pragma once

#include "viewerui/ViewerProtocols.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace Vorel {

class DirectoryWatcher;
class TextEditorView;

// One file two ways: rendered (whatever `makePreview` builds, anew on each
// showing, so it reflects the file as last saved) and as its source in a text or
// code editor that is made on first use and kept, so edits survive switching.
// Towards the window it is the editor's save and revert, the rendered view's stop, and the
// zoom of whichever side is shown. While the editor holds unsaved edits the rendered side
// says that it shows the file as saved.
class SourceEditingView final : public QWidget,
                                public EditableViewer,
                                public StoppableViewer,
                                public ZoomableViewer
{
    Q_OBJECT
public:
    SourceEditingView(const QUrl &url,
                      std::function<QWidget *()> makePreview,
                      QWidget *parent = nullptr);
    ~SourceEditingView() override;

    bool isShowingSource() const;
    void showSide(bool source);
    QWidget *preview() const { return m_preview; }
    TextEditorView *textEditor() const;

    bool hasUnsavedChanges() const override;
    void setOnChange(std::function<void()> onChange) override { m_onChange = std::move(onChange); }
    void saveChanges(std::function<void(Result<void>)> completion) override;
    void revertChanges() override;
    void stopViewer() override;

    void zoomIn() override;
    void zoomOut() override;
    void zoomToActualSize() override;
    void zoomToFit() override;
    // The note over the rendered side while it shows the saved file under unsaved edits.
    QLabel *savedFileNote() const { return m_savedFileNote; }

    // What the zoom commands act on in the side that is shown: the side itself, or the
    // text editor inside it; none for a drawing.
    ZoomableViewer *shownZoomable() const;

private:
    void updateSavedFileNote();
    // Runs `command` on what zooms in the shown side; `step` changes the rendered side's
    // remembered steps by that much, none resets them.
    void zoomShown(void (ZoomableViewer::*command)(), std::optional<int> step);
    void changed();
    // Builds the rendered side anew when it is on screen: after a save or a change on
    // disk it shows the file as it now is.
    void refreshPreview();

    QUrl m_url;
    std::function<QWidget *()> m_makePreview;
    QToolButton *m_previewButton;
    QToolButton *m_editButton;
    QVBoxLayout *m_content;
    QPointer<QWidget> m_preview;
    QLabel *m_savedFileNote;
    // Steps zoomed on the rendered side, made again on each new rendering.
    int m_previewZoomSteps = 0;
    // Owned here while hidden, so that the window's searches never reach it.
    QPointer<QWidget> m_editor;
    std::function<void()> m_onChange;
    // The rendered side follows the file on disk; the editor watches for itself.
    DirectoryWatcher *m_watch = nullptr;
};

} // namespace Vorel
