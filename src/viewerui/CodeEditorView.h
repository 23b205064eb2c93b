#pragma once

#include "viewerui/TextEditorView.h"

class QLabel;

namespace Vorel {

// A code editor above a status line: the caret's line and column, then the
// language, the indentation, the encoding and the line ending. The window finds
// the editor inside it for saving; zooming is passed on to the editor.
class CodeEditorView final : public QWidget, public ZoomableViewer
{
    Q_OBJECT
public:
    CodeEditorView(const QUrl &url, TextEditorView::Mode mode, QWidget *parent = nullptr);

    TextEditorView *editor() const { return m_editor; }
    QString positionText() const;
    QString detailsText() const;

    void zoomIn() override { m_editor->zoomIn(); }
    void zoomOut() override { m_editor->zoomOut(); }
    void zoomToActualSize() override { m_editor->zoomToActualSize(); }
    void zoomToFit() override { m_editor->zoomToFit(); }

private:
    void updateStatus();

    TextEditorView *m_editor;
    QLabel *m_position;
    QLabel *m_details;
};

} // namespace Vorel
