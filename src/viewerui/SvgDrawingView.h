#pragma once

#include "platform/IoExecutor.h"

#include <QUrl>
#include <QWidget>

class QLabel;
class QSvgRenderer;

namespace Vorel {

// An SVG drawn at the largest size that fits the view, sharp at every size. One that
// cannot be drawn shows a message in its place.
class SvgDrawingView final : public QWidget
{
    Q_OBJECT
public:
    explicit SvgDrawingView(const QUrl &url, QWidget *parent = nullptr);
    ~SvgDrawingView() override;

Q_SIGNALS:
    void loaded(bool ok);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSvgRenderer *m_renderer;
    QLabel *m_message;
    IoExecutor::Request m_read;
};

} // namespace Vorel
