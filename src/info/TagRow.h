#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace Vorel {

// The seven standard colour tags as round swatches that toggle the item's tags,
// then the names of its other tags. Keeps no state: `onChange` gets the whole new
// list, and the row shows it once the caller passes the reloaded tags.
class TagRow final : public QWidget
{
    Q_OBJECT
public:
    static const QStringList &standardTags();

    explicit TagRow(QWidget *parent = nullptr);
    void setSelected(const QStringList &tags);
    QStringList selected() const { return m_selected; }
    void setOnChange(std::function<void(const QStringList &)> onChange)
    {
        m_onChange = std::move(onChange);
    }

    // The list a click on the swatch of `tag` asks for: appended when off, every
    // entry equal to it removed when on.
    static QStringList toggled(const QStringList &selected, const QString &tag);
    QToolButton *swatch(const QString &tag) const;
    QLabel *otherTagsLabel() const { return m_others; }

private:
    QStringList m_selected;
    std::function<void(const QStringList &)> m_onChange;
    QList<QToolButton *> m_swatches;
    QLabel *m_others;
};

} // namespace Vorel
