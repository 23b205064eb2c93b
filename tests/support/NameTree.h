#pragma once

#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <memory>

namespace Vorel::Test {

// A tree of names in two columns, the second "#name"; "a/b/c" makes the folders a and
// a/b on the way.
inline std::unique_ptr<QStandardItemModel> makeNameTree(const QStringList &paths)
{
    auto model = std::make_unique<QStandardItemModel>();
    model->setColumnCount(2);
    for (const QString &path : paths) {
        QStandardItem *parent = model->invisibleRootItem();
        for (const QString &name : path.split(u'/')) {
            QStandardItem *found = nullptr;
            for (int row = 0; row < parent->rowCount(); ++row) {
                if (parent->child(row)->text() == name)
                    found = parent->child(row);
            }
            if (found == nullptr) {
                found = new QStandardItem(name);
                parent->appendRow({found, new QStandardItem(QStringLiteral("#") + name)});
            }
            parent = found;
        }
    }
    return model;
}

// The first column's index of "a/b/c" in such a tree; invalid when it has none.
inline QModelIndex findInNameTree(const QAbstractItemModel &model, const QString &path)
{
    QModelIndex at;
    for (const QString &name : path.split(u'/')) {
        const QModelIndexList found =
            model.match(model.index(0, 0, at), Qt::DisplayRole, name, 1, Qt::MatchExactly);
        if (found.isEmpty())
            return {};
        at = found.first();
    }
    return at;
}

} // namespace Vorel::Test
