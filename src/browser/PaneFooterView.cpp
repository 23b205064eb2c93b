/*
 * Builds the footer's two rows and passes user input on as signals, while the setters push state
 * down into the child widgets. The constructor lays everything out and requests the first pair of
 * slider end images; a palette change, or a show at another pixel ratio, requests them again.
 * Those images are drawn on a worker and set on their labels when they arrive. Values set through
 * the slider setters do not come back as size changes, so a caller can follow the view's size
 * without a loop.
 */
#include "browser/PaneFooterView.h"

#include "browser/PathBar.h"
#include "guimodel/Icon.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <utility>

namespace Vorel {

namespace {

QFrame *makeSeparator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(1);
    return line;
}

// The slider's end images: the "photo" symbol, small and large.
constexpr int smallPhotoSize = 8;
constexpr int largePhotoSize = 12;

// The label starts empty; its fixed size holds the place, so the slider does not shift when the
// image arrives.
QLabel *photoLabel(int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size, size);
    return label;
}

} // namespace

PaneFooterView::PaneFooterView(QWidget *parent)
    : QWidget(parent)
    , m_pathBar(new PathBar(this))
    , m_statusLabel(new QLabel(this))
    , m_slider(new QSlider(Qt::Horizontal, this))
    , m_separator(makeSeparator(this))
    , m_pathSeparator(makeSeparator(this))
    , m_pathRow(new QWidget(this))
    , m_statusRow(new QWidget(this))
    , m_pathOpacity(new QGraphicsOpacityEffect(m_pathBar))
    , m_smallPhoto(photoLabel(smallPhotoSize, m_statusRow))
    , m_largePhoto(photoLabel(largePhotoSize, m_statusRow))
{
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);

    auto *pathLayout = new QHBoxLayout(m_pathRow);
    pathLayout->setContentsMargins(6, 0, 8, 0);
    pathLayout->addWidget(m_pathBar, 1);
    m_pathRow->setFixedHeight(24);
    m_pathOpacity->setOpacity(1.0);
    m_pathBar->setGraphicsEffect(m_pathOpacity);
    connect(m_pathBar, &PathBar::componentClicked, this, &PaneFooterView::navigateRequested);

    m_statusLabel->setFont(small);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    // With its width hint ignored, a long status text is cut off instead of forcing the pane to be
    // wider.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_slider->setFixedWidth(90);
    m_slider->setToolTip(tr("Icon size"));
    m_slider->setAccessibleName(tr("Icon size"));
    // Reached by Tab, not taken by a click, which leaves the focus in the folder view.
    m_slider->setFocusPolicy(Qt::TabFocus);
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { Q_EMIT iconSizeChanged(double(value)); });

    auto *statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(10, 0, 10, 0);
    statusLayout->setSpacing(12);
    statusLayout->addWidget(m_statusLabel, 1);
    auto *sliderGroup = new QHBoxLayout;
    sliderGroup->setSpacing(4);
    sliderGroup->addWidget(m_smallPhoto);
    sliderGroup->addWidget(m_slider);
    sliderGroup->addWidget(m_largePhoto);
    statusLayout->addLayout(sliderGroup);
    m_statusRow->setFixedHeight(26);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_separator);
    layout->addWidget(m_pathRow);
    layout->addWidget(m_pathSeparator);
    layout->addWidget(m_statusRow);
    // The height follows from the rows shown: 1 + 24 + 1 + 26 = 52 with both, 1 + 24 = 25 with the
    // path alone.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    drawPhotoImages();
}

void PaneFooterView::drawPhotoImages()
{
    // Parsing and drawing the symbol is the footer's one slow step; a worker does it,
    // so a new pane shows without waiting for it.
    const qreal scale = devicePixelRatioF();
    // Kept before the work starts, so a show event at the same scale does not request the images a
    // second time.
    m_photoScale = scale;
    const QColor colour = palette().color(QPalette::PlaceholderText);
    // An earlier request may carry an old colour or scale, so it is cancelled before the new one
    // takes its place.
    m_photoRequest.cancel();
    m_photoRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Compute, this,
        [scale, colour](const IoExecutor::Token &) {
            // The worker uses only the captured copies and makes QImages; widgets and pixmaps are
            // left to the callback below.
            return std::pair(tintedSymbolImage(Icon::Pictures, smallPhotoSize, scale, colour),
                             tintedSymbolImage(Icon::Pictures, largePhotoSize, scale, colour));
        },
        [this](std::pair<QImage, QImage> images) {
            m_smallPhoto->setPixmap(QPixmap::fromImage(images.first));
            m_largePhoto->setPixmap(QPixmap::fromImage(images.second));
        });
}

void PaneFooterView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The images have the placeholder colour drawn into them, so a new palette does not recolour
    // them by itself.
    if (event->type() == QEvent::PaletteChange)
        drawPhotoImages();
}

void PaneFooterView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window on a screen of another scale.
    if (m_photoScale != devicePixelRatioF())
        drawPhotoImages();
}

void PaneFooterView::setFooterRowsVisible(bool showPath, bool showStatus)
{
    m_pathRow->setVisible(showPath);
    m_statusRow->setVisible(showStatus);
    m_pathSeparator->setVisible(showPath && showStatus);
    m_separator->setVisible(showPath || showStatus);
}

// Asks for the row's own hidden flag, not isVisible(), which would be false for as long as the
// window itself is not shown.
bool PaneFooterView::isPathRowVisible() const { return !m_pathRow->isHidden(); }

bool PaneFooterView::isStatusRowVisible() const { return !m_statusRow->isHidden(); }

bool PaneFooterView::isMiddleSeparatorVisible() const { return !m_pathSeparator->isHidden(); }

void PaneFooterView::setPath(const QUrl &folder) { m_pathBar->setUrl(folder); }

QUrl PaneFooterView::path() const { return m_pathBar->url(); }

void PaneFooterView::setStatusText(const QString &text) { m_statusLabel->setText(text); }

QString PaneFooterView::statusText() const { return m_statusLabel->text(); }

void PaneFooterView::setSliderRange(int minimum, int maximum)
{
    // A narrower range can clamp the value, which would otherwise go out as iconSizeChanged.
    const QSignalBlocker block(m_slider);
    m_slider->setRange(minimum, maximum);
}

void PaneFooterView::setSliderValue(double value)
{
    const QSignalBlocker block(m_slider);
    // The slider holds whole numbers within its range: 47.6 becomes 48, and with a maximum of 40
    // it would stop at 40.
    m_slider->setValue(qRound(value));
}

void PaneFooterView::setActive(bool active)
{
    m_isActive = active;
    m_pathOpacity->setOpacity(active ? 1.0 : 0.55);
}

double PaneFooterView::pathOpacity() const { return m_pathOpacity->opacity(); }

} // namespace Vorel
