/*
 * Holds the two columns of the rename table as parallel lists, one of original names and one of
 * previews, paired by row. The constructor fills both from the URLs, and setPreviews() later swaps
 * the whole preview list and tells the views to redraw. The original names stay fixed for the
 * model's life, so rows are never inserted or removed.
 */
#include "browser/RenamePreviewModel.h"

#include "platform/LocalPath.h"

#include <QGuiApplication>
#include <QPalette>

using namespace Qt::StringLiterals;

namespace Vorel {

QIcon renameProblemIcon()
{
    // The bundled drawing is used when the icon theme has no warning sign.
    return QIcon::fromTheme(u"dialog-warning"_s,
                            QIcon(u":/symbols/exclamationmark.triangle.fill.svg"_s));
}

RenamePreviewModel::RenamePreviewModel(const QList<QUrl> &urls, QObject *parent)
    : QAbstractTableModel(parent)
    , m_warning(renameProblemIcon())
{
    m_originalNames.reserve(urls.size());
    m_previews.reserve(urls.size());
    for (const QUrl &url : urls) {
        const QByteArray name = fileNameBytes(url);
        m_originalNames.append(displayName(name));
        // Until the first previews arrive every item keeps its name.
        m_previews.append({url, m_originalNames.last(), name, false, std::nullopt});
    }
}

void RenamePreviewModel::setPreviews(const QList<BatchRenamer::Preview> &previews)
{
    // A list of another length would break the pairing with m_originalNames, and no row signals
    // are sent here, so it is ignored and the old previews stay.
    if (previews.size() != m_previews.size())
        return;
    m_previews = previews;
    // An empty table has no last row: rowCount() - 1 would be -1 and give an invalid index. Naming
    // no roles marks all as changed, so icon, tooltip and colour refresh along with the text.
    if (!m_previews.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 1));
}

int RenamePreviewModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_previews.size());
}

int RenamePreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant RenamePreviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_previews.size())
        return {};
    const BatchRenamer::Preview &preview = m_previews.at(index.row());
    if (index.column() == 0)
        return role == Qt::DisplayRole ? QVariant(m_originalNames.at(index.row())) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return preview.newName;
    case Qt::DecorationRole:
        return preview.problem ? QVariant(m_warning) : QVariant();
    case Qt::ToolTipRole:
        return preview.problem ? QVariant(*preview.problem) : QVariant();
    case Qt::ForegroundRole:
        if (!preview.changesName)
            return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        // An empty value leaves the view's normal text colour in place for names that change.
        return {};
    default:
        return {};
    }
}

QVariant RenamePreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? tr("Original") : tr("New Name");
}

} // namespace Vorel
