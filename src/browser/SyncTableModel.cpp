/*
 * Presents a folder comparison as a table: a check box, the path, each side's size and date, and
 * an arrow for what would happen to the row. Rows come straight from m_comparison.differences; the
 * user's choices are m_direction and m_excluded, the paths that were unchecked. isCopied, asked
 * with a row and the direction, decides in flags, setData and arrowData alike whether a row takes
 * part. The setters update this state first, then notify the view, and emit choicesChanged last,
 * so that a listener reads the new values.
 */
#include "browser/SyncTableModel.h"

#include "model/ByteCountFormatter.h"
#include "model/TextFormatters.h"
#include "platform/PlainToolTip.h"

#include <QApplication>
#include <QDateTime>
#include <QIcon>
#include <QPainter>
#include <QPalette>

namespace Vorel {

namespace {

// Both colours are read from the application palette at each call, so a cell fetched after a theme
// change gets the new ones.
QColor tertiaryColor()
{
    return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}

QColor secondaryColor() { return QApplication::palette().color(QPalette::PlaceholderText); }

} // namespace

// Takes the theme's icon, or the bundled SVG when the theme has none, and recolours it. With
// neither available no pixmap is added and the icon returned is empty.
QIcon tintedSymbol(const QString &themeName, const QString &bundledName, const QColor &color)
{
    const QIcon source =
        QIcon::fromTheme(themeName, QIcon(QStringLiteral(":/symbols/%1.svg").arg(bundledName)));
    QIcon tinted;
    for (const int side : {16, 32}) {
        QPixmap pixmap = source.pixmap(side, side);
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        // Keeps the symbol's transparency and replaces its colour: the fill shows only where the
        // symbol has pixels.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
        painter.end();
        tinted.addPixmap(pixmap);
    }
    return tinted;
}

SyncTableModel::SyncTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void SyncTableModel::setComparison(const FolderComparison &comparison)
{
    beginResetModel();
    m_comparison = comparison;
    endResetModel();
    Q_EMIT choicesChanged();
}

// m_excluded is left alone, so a row unchecked in one direction is still unchecked after a switch.
void SyncTableModel::setDirection(SyncDirection direction)
{
    if (direction == m_direction)
        return;
    m_direction = direction;
    // The whole table is announced, since the arrows and the enabled state of the check boxes
    // depend on the direction. An empty table has no last row to name.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    Q_EMIT choicesChanged();
}

int SyncTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_comparison.differences.size());
}

int SyncTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

Qt::ItemFlags SyncTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() != CheckColumn)
        return Qt::ItemIsEnabled;
    const SyncDifference &row = m_comparison.differences.at(index.row());
    // Without ItemIsEnabled the box is still drawn, but greyed and deaf to clicks.
    return isCopied(row, m_direction) ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable
                                      : Qt::ItemFlags(Qt::ItemIsUserCheckable);
}

QVariant SyncTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SyncDifference &row = m_comparison.differences.at(index.row());
    switch (index.column()) {
    case CheckColumn:
        // Only unchecked paths are stored, so a row starts out checked.
        if (role == Qt::CheckStateRole)
            return m_excluded.contains(row.path) ? Qt::Unchecked : Qt::Checked;
        return {};
    case NameColumn:
        if (role == Qt::DisplayRole)
            return row.displayPath();
        if (role == Qt::ToolTipRole)
            return plainToolTip(row.displayPath());
        if (role == Qt::DecorationRole)
            return row.isFolder ? tintedSymbol(QStringLiteral("folder"), QStringLiteral("folder"),
                                               secondaryColor())
                                : tintedSymbol(QStringLiteral("text-x-generic"),
                                               QStringLiteral("doc"), secondaryColor());
        return {};
    case LeftColumn:
        return sideData(row.left, role);
    case ArrowColumn:
        return arrowData(row, role);
    case RightColumn:
        return sideData(row.right, role);
    default:
        return {};
    }
}

QVariant SyncTableModel::sideData(const std::optional<SyncDifference::Entry> &entry, int role) const
{
    // Answered before the entry is looked at, so “Missing” is set in the same small type: 10
    // points become 8.5.
    if (role == Qt::FontRole) {
        QFont caption = QApplication::font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        return caption;
    }
    if (!entry) {
        if (role == Qt::DisplayRole)
            return tr("Missing");
        if (role == Qt::ForegroundRole)
            return tertiaryColor();
        return {};
    }
    if (role == Qt::DisplayRole) {
        const QString first =
            entry->isFolder ? tr("Folder") : byteCountFormatter().format(entry->size);
        std::optional<QDateTime> modified;
        // distantPast marks an entry without a usable date, which goes to dateText as none. Other
        // times lose what is below a millisecond: 1500000 ns becomes 1 ms.
        if (entry->modifiedNs != SyncDifference::Entry::distantPast)
            modified = QDateTime::fromMSecsSinceEpoch(entry->modifiedNs / 1000000);
        return first + u'\n' + dateText(modified);
    }
    return {};
}

// Picture and tool tip come from the same branch, so they cannot disagree. Both arms are wrapped
// in QVariant because a conditional expression needs one type for text and icon.
QVariant SyncTableModel::arrowData(const SyncDifference &row, int role) const
{
    if (role != Qt::DecorationRole && role != Qt::ToolTipRole)
        return {};
    const bool tip = role == Qt::ToolTipRole;
    const QColor accent = QApplication::palette().color(QPalette::Highlight);
    // Comes first, so a conflict shows its warning whatever the direction.
    if (row.status == SyncDifference::Status::conflict)
        return tip ? QVariant(tr("Changed on both sides at the same time: left alone"))
                   : QVariant(tintedSymbol(QStringLiteral("dialog-warning"),
                                           QStringLiteral("exclamationmark.triangle"),
                                           QColor(255, 149, 0)));
    if (isCopied(row, m_direction)) {
        // Taken from the row's status, as the direction alone does not tell when copying both
        // ways: leftNewer points right, and a copied row that is neither leftNewer nor onlyLeft
        // points left.
        const bool toRight = row.status == SyncDifference::Status::onlyLeft
                             || row.status == SyncDifference::Status::leftNewer;
        if (toRight)
            return tip ? QVariant(tr("Copies to the right"))
                       : QVariant(tintedSymbol(QStringLiteral("go-next"),
                                               QStringLiteral("arrow.right"), accent));
        return tip ? QVariant(tr("Copies to the left"))
                   : QVariant(tintedSymbol(QStringLiteral("go-previous"),
                                           QStringLiteral("arrow.left"), accent));
    }
    return tip ? QVariant(tr("Not copied this way"))
               : QVariant(tintedSymbol(QStringLiteral("list-remove"), QStringLiteral("minus"),
                                       tertiaryColor()));
}

bool SyncTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != CheckColumn || role != Qt::CheckStateRole)
        return false;
    const SyncDifference &row = m_comparison.differences.at(index.row());
    // The same test as in flags, so a call from code cannot change a row whose box is greyed.
    if (!isCopied(row, m_direction))
        return false;
    if (value.value<Qt::CheckState>() == Qt::Checked)
        m_excluded.remove(row.path);
    else
        m_excluded.insert(row.path);
    // Only the check mark of this cell is redrawn; the arrow does not depend on m_excluded.
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT choicesChanged();
    return true;
}

QVariant SyncTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return tr("Name");
    case LeftColumn:
        return tr("Left");
    case RightColumn:
        return tr("Right");
    default:
        // Leaves the check box and arrow columns untitled; the base class would number them.
        return QString();
    }
}

} // namespace Vorel
