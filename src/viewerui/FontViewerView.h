#pragma once

#include "platform/IoExecutor.h"
#include "viewerui/FontFaces.h"

#include <QUrl>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace Vorel {

class FontSample;

// Every face of a font file with its name, a sample text at four sizes and the
// character set, under a bar for the sample text and "Install Font". The file is read
// once, on a worker; each face is drawn from its own bytes, never registered with the
// application.
class FontViewerView final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString defaultSample =
        QStringLiteral("The quick brown fox jumps over the lazy dog");

    explicit FontViewerView(const QUrl &url, QWidget *parent = nullptr);
    ~FontViewerView() override;

    QList<FontFace> faces() const { return m_faces; }
    QLineEdit *sampleField() const { return m_sampleField; }
    QPushButton *installButton() const { return m_installButton; }

Q_SIGNALS:
    void loaded();

private:
    void showFaces(const QByteArray &bytes, const QList<FontFace> &faces);
    void updateSamples();
    void installFont();

    QUrl m_url;
    QLineEdit *m_sampleField;
    QPushButton *m_installButton;
    QVBoxLayout *m_facesLayout;
    QList<FontFace> m_faces;
    QList<FontSample *> m_sampleLines;
    IoExecutor::Request m_read;
};

} // namespace Vorel
