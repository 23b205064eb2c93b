#pragma once

#include "model/FileItem.h"
#include "platform/IoExecutor.h"
#include "views/StoppableViewer.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace Vorel {

class ThumbnailCache;

// The preview of a file its viewer can show (text and code, Markdown, HTML, tables,
// PDF, fonts, archive listings): the thumbnail or icon at once, then, once the
// selection has rested and the file's kind is known, that kind's own view, read only.
// The wait keeps a run of arrow keys through a folder from building a view (a web
// page, for HTML and Markdown) for every file passed.
class ContentPreview final : public QWidget, public StoppableViewer
{
    Q_OBJECT
public:
    static constexpr int restMs = 150;

    ContentPreview(const FileItem &item, ThumbnailCache *thumbnails, QWidget *parent = nullptr);
    ~ContentPreview() override;

    void stopViewer() override;
    // The view shown now: the generic preview until the kind's own view replaces it.
    QWidget *content() const { return m_content; }
    // Whether the view shown reads its file again by itself when it changes on disk (a
    // text), so that a change needs no new preview.
    bool followsItsFile() const;

Q_SIGNALS:
    // The kind's own view took the generic preview's place.
    void contentShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void classify();
    void show(QWidget *view);
    // Makes every editor below `widget` read only, now and whenever it would change.
    void keepReadOnly(QWidget *widget);

    FileItem m_item;
    ThumbnailCache *m_thumbnails;
    QPointer<QWidget> m_content;
    QTimer m_rest;
    IoExecutor::Request m_classifying;
    bool m_isStopped = false;
};

} // namespace Vorel
