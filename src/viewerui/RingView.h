#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

namespace Vorel {

// The cover art in a disc ringed by radial bars that follow the spectrum, mirrored left
// and right, rising at once and falling back gently.
class RingView final : public QWidget
{
    Q_OBJECT
public:
    struct Geometry
    {
        double discRadius;
        double inner; // where every bar starts
        double base;  // where a silent bar ends
        double full;  // where a full bar ends
    };
    static Geometry geometry(QSizeF size);
    static constexpr double fallBack = 0.86;

    explicit RingView(QWidget *parent = nullptr);

    void setArtwork(const QImage &artwork);
    const QList<double> &levels() const { return m_levels; }
    void updateLevels(const QList<float> &bandLevels);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_artwork;
    QList<double> m_levels;
};

} // namespace Vorel
