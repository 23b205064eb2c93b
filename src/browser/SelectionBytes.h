#pragma once

#include "model/FileItem.h"
#include "model/SortOrder.h"
#include "platform/IoExecutor.h"

#include <QList>
#include <QObject>
#include <optional>

namespace Vorel {

// The bytes of a pane's selection, for its status text: files by their size,
// folders by the size counted for them. A small selection is added up at once; a
// large one in the background, and `added` tells when its bytes are known.
class SelectionBytes final : public QObject
{
    Q_OBJECT
public:
    explicit SelectionBytes(QObject *parent = nullptr);
    ~SelectionBytes() override;

    // The bytes of `selected`, or none while they are added up. `selectionChange`
    // and `sizesChange` count the changes of the selection and of `folderSizes`:
    // bytes added up under other counts are stale.
    std::optional<qint64> bytes(const QList<FileItem> &selected,
                                const FolderSizes &folderSizes,
                                quint64 selectionChange,
                                quint64 sizesChange);

    // "12 items" with nothing selected, else "2 of 12 selected" with the bytes of the
    // selection once they are known; `count` is the number of items shown.
    QString statusText(const QList<FileItem> &selected,
                       qsizetype count,
                       const FolderSizes &folderSizes,
                       quint64 selectionChange,
                       quint64 sizesChange);

Q_SIGNALS:
    void added();

private:
    // A selection by its shared data (never held), the counts it was added up
    // under, and its bytes.
    struct Sum
    {
        const void *data = nullptr;
        qsizetype size = 0;
        quint64 selectionChange = 0;
        quint64 sizesChange = 0;
        qint64 bytes = 0;

        bool isFor(const Sum &other) const
        {
            return data == other.data && size == other.size
                   && selectionChange == other.selectionChange && sizesChange == other.sizesChange;
        }
    };
    std::optional<Sum> m_done;
    std::optional<Sum> m_pending;
    IoExecutor::Request m_request;
};

} // namespace Vorel
