/*
 * Reads a font file on a worker and fills a scrolling column with one block of samples per face.
 * The constructor builds the empty column and starts the read; the result goes to showFaces, which
 * adds either the blocks or a single message, and loaded() follows in both cases. Editing the
 * sample field changes the text of the existing lines without touching the fonts. The install
 * button hands the file's URL to a default application, again on a worker.
 */
#include "viewerui/FontViewerView.h"

#include "desktop/Applications.h"
#include "platform/FileBytes.h"
#include "platform/LocalPath.h"
#include "viewerui/FontSample.h"
#include "viewerui/ViewerErrors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Vorel {

namespace {

// In points, not pixels; showFaces scales them to the screen. The first size also serves to test
// whether a face can be drawn.
constexpr int sampleSizes[] = {56, 32, 20, 14};
// Font files beyond this are not fonts anyone previews; reading them would only cost memory.
constexpr qint64 maximumFontBytes = 256LL * 1024 * 1024;

struct FontFile
{
    QByteArray bytes;
    QList<FontFace> faces;
};

// Runs on the worker, so it touches no widget. A file that can't be read gives a result without
// faces, which showFaces treats like one that holds no font.
FontFile readFontFile(const QUrl &url)
{
    std::optional<QByteArray> bytes = readFileBytes(url, maximumFontBytes);
    if (!bytes)
        return {};
    QList<FontFace> faces = readFontFaces(*bytes);
    return {std::move(*bytes), std::move(faces)};
}

QLabel *oneLineLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    // Ignored width: a long sample is cut at the view's edge instead of widening it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

FontViewerView::FontViewerView(const QUrl &url, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("fontBar"));
    bar->setAutoFillBackground(true);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(32, 10, 32, 10);
    barLayout->addStretch();
    m_sampleField = new QLineEdit(defaultSample, bar);
    m_sampleField->setPlaceholderText(tr("Sample text"));
    m_sampleField->setMaximumWidth(420);
    m_sampleField->setMinimumWidth(200);
    m_sampleField->setClearButtonEnabled(true);
    barLayout->addWidget(m_sampleField, 1);
    m_installButton = new QPushButton(tr("Install Font"), bar);
    m_installButton->setToolTip(tr("Opens your font manager to install it"));
    barLayout->addWidget(m_installButton);
    barLayout->addStretch();
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    m_facesLayout = new QVBoxLayout(content);
    m_facesLayout->setContentsMargins(32, 32, 32, 32);
    m_facesLayout->setSpacing(28);
    // The stretch stays last and takes up the spare height; blocks are inserted before it, at 0, 1
    // and so on, which keeps them at the top.
    m_facesLayout->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    connect(m_sampleField, &QLineEdit::textChanged, this, &FontViewerView::updateSamples);
    connect(m_installButton, &QPushButton::clicked, this, &FontViewerView::installFont);

    // Started once the layout exists, as the callback fills m_facesLayout and reads m_sampleField.
    // The worker's lambda copies the URL instead of reaching into the view.
    m_read = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &) { return readFontFile(url); },
        [this](FontFile file) {
            showFaces(file.bytes, file.faces);
            Q_EMIT loaded();
        });
}

// The callback works on this view, so a read still under way is cancelled as the view goes.
FontViewerView::~FontViewerView() { m_read.cancel(); }

void FontViewerView::showFaces(const QByteArray &bytes, const QList<FontFace> &faces)
{
    QWidget *content = m_facesLayout->parentWidget();
    int position = 0;
    // Each face drawn from its own bytes, at the screen's pixel size for each point size.
    const qreal pixelsPerPoint = logicalDpiY() / 72.0;
    // At 96 dots per inch a point is 96 / 72 = 1.33 pixels, so the 56-point line is drawn at about
    // 74.7 pixels.
    const auto rawFont = [&](const QByteArray &faceBytes, int points) {
        return QRawFont(faceBytes, points * pixelsPerPoint, QFont::PreferDefaultHinting);
    };
    QList<QByteArray> faceBytes;
    // All faces or none: one that can't be cut out or loaded empties the list, and the message
    // appears even when the others would work. Testing them before a block is made avoids a
    // half-filled view.
    for (const FontFace &face : faces) {
        // Takes the face's own index, not its place in the list: readFontFaces leaves out faces it
        // can't open, so the two can differ.
        const QByteArray one = fontFaceBytes(bytes, face.index);
        if (one.isEmpty() || !rawFont(one, sampleSizes[0]).isValid()) {
            faceBytes.clear();
            break;
        }
        faceBytes.append(one);
    }
    if (faceBytes.isEmpty()) {
        auto *message = new QLabel(tr("This font can\u2019t be read."), content);
        message->setObjectName(QStringLiteral("fontUnreadable"));
        message->setForegroundRole(QPalette::PlaceholderText);
        m_facesLayout->insertWidget(position, message);
        // m_faces is still empty here, so faces() reports none for a file shown as unreadable.
        return;
    }
    m_faces = faces;
    // The field may have been edited during the read, when updateSamples had no lines to change,
    // so its current text counts here.
    const QString sample = m_sampleField->text();
    for (qsizetype i = 0; i < faces.size(); ++i) {
        const FontFace &face = faces.at(i);
        auto *block = new QWidget(content);
        block->setObjectName(QStringLiteral("fontFace"));
        auto *blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(10);
        QFont headline = font();
        headline.setBold(true);
        headline.setPointSizeF(headline.pointSizeF() * 1.15);
        blockLayout->addWidget(oneLineLabel(face.displayName, headline, block));
        for (int size : sampleSizes) {
            auto *line = new FontSample(rawFont(faceBytes.at(i), size), sample, block);
            line->setObjectName(QStringLiteral("sampleLine"));
            // Only these lines follow the field; the character set below is kept out of the list
            // and so keeps its text.
            m_sampleLines.append(line);
            blockLayout->addWidget(line);
        }
        auto *charset = new FontSample(rawFont(faceBytes.at(i), 22),
                                       QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
                                                      "abcdefghijklmnopqrstuvwxyz\n"
                                                      "0123456789 !?&@$%()"),
                                       block);
        charset->setObjectName(QStringLiteral("characterSet"));
        charset->setForegroundRole(QPalette::PlaceholderText);
        blockLayout->addWidget(charset);
        auto *divider = new QFrame(block);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        blockLayout->addWidget(divider);
        m_facesLayout->insertWidget(position++, block);
    }
}

void FontViewerView::updateSamples()
{
    const QString sample = m_sampleField->text();
    for (FontSample *line : std::as_const(m_sampleLines))
        line->setText(sample);
}

void FontViewerView::installFont()
{
    // Installing is the font manager's business; the view only hands the file over.
    const QUrl url = m_url;
    // The worker gets its own copy of the URL. Success is not announced; a failure keeps its code
    // and message and gets a headline that names the file.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &) {
            return Applications::create()->openWithDefaultApplications({url});
        },
        [this, url](Result<void> opened) {
            if (opened)
                return;
            showViewerError(makeError(opened.error().code,
                                      tr("The document \u201C%1\u201D can\u2019t be opened.")
                                          .arg(displayName(fileNameBytes(url))),
                                      opened.error().message, displayPath(url)),
                            window());
        });
}

} // namespace Vorel
