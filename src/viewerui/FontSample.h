#pragma once

#include <QRawFont>
#include <QWidget>

namespace Vorel {

// Text drawn straight from a font file's bytes, one line per line of the text, never
// through the application's font database: a face registered there could take the
// name of the interface's own font and restyle every window.
class FontSample final : public QWidget
{
    Q_OBJECT
public:
    FontSample(const QRawFont &font, const QString &text, QWidget *parent = nullptr);

    QRawFont rawFont() const { return m_font; }
    QString text() const { return m_text; }
    void setText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRawFont m_font;
    QString m_text;
};

// The bytes of one face of a font file: a collection's face as a font file of its own
// (its tables copied out), any other file as it is; empty when the index or a table
// lies outside the bytes.
QByteArray fontFaceBytes(const QByteArray &file, int index);

} // namespace Vorel
