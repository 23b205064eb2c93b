#pragma once

#include "viewerui/ViewerProtocols.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class QToolButton;
class QVBoxLayout;

namespace Vorel {

class DirectoryWatcher;
class TextEditorView;

// One file two ways: rendered (whatever `makePreview` builds, anew on each
// showing, so it reflects the file as last saved) and as its source in a text or
// code editor that is made on first use and kept, so edits survive switching.
// Towards the window it is the editor's save and revert and the rendered view's stop.
class SourceEditingView final : public QWidget, public EditableViewer, public StoppableViewer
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

private:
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
    // Owned here while hidden, so that the window's searches never reach it.
    QPointer<QWidget> m_editor;
    std::function<void()> m_onChange;
    // The rendered side follows the file on disk; the editor watches for itself.
    DirectoryWatcher *m_watch = nullptr;
};

} // namespace Vorel
