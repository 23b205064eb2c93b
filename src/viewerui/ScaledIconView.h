#pragma once

#include "model/FileItem.h"

#include <QIcon>
#include <QWidget>
#include <optional>

namespace Vorel {

// An icon drawn as large as the view allows, proportionally, centred: a folder's
// preview, or the several-items image.
class ScaledIconView final : public QWidget
{
    Q_OBJECT
public:
    explicit ScaledIconView(const QIcon &icon, QWidget *parent = nullptr);
    // The item's file icon, read on a worker: the view paints again when it arrives.
    explicit ScaledIconView(const FileItem &item, QWidget *parent = nullptr);

    QIcon icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_icon;
    std::optional<FileItem> m_item;
};

} // namespace Vorel
