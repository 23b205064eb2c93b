#pragma once

#include <QIcon>
#include <QWidget>

namespace Vorel {

// An icon drawn as large as the view allows, proportionally, centred: a folder's
// preview, or the several-items image.
class ScaledIconView final : public QWidget
{
    Q_OBJECT
public:
    explicit ScaledIconView(const QIcon &icon, QWidget *parent = nullptr);

    QIcon icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_icon;
};

} // namespace Vorel
