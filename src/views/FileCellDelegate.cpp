#include "views/FileCellDelegate.h"

#include "model/FolderModel.h"
#include "model/FreeNames.h"
#include "platform/LocalPath.h"
#include "views/FileIcons.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace Vorel {

namespace {

// A name editor with nothing of its own to undo or redo leaves Ctrl+Z and Ctrl+Shift+Z
// to the window: the editor opened on a copy just made (Duplicate, New Folder) would
// otherwise swallow the key that undoes making it.
class EditorUndoPassThrough final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *editor = qobject_cast<QLineEdit *>(watched);
        if (editor == nullptr || event->type() != QEvent::ShortcutOverride)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool passes = (key->matches(QKeySequence::Undo) && !editor->isUndoAvailable())
                            || (key->matches(QKeySequence::Redo) && !editor->isRedoAvailable());
        if (!passes)
            return false;
        event->ignore(); // not wanted here: the window's shortcut runs
        return true;
    }
};

} // namespace

FileCellDelegate::FileCellDelegate(double iconSize,
                                   const QAbstractItemModel &model,
                                   QObject *parent)
    : QStyledItemDelegate(parent)
    , m_iconSize(iconSize)
{
    preloadImageFormats();
    startDrawingThreads(model);
}

QWidget *FileCellDelegate::createEditor(QWidget *parent,
                                        const QStyleOptionViewItem &,
                                        const QModelIndex &index) const
{
    if (itemAt(index) == nullptr)
        return nullptr;
    auto *editor = new QLineEdit(parent);
    editor->setAccessibleName(tr("Name"));
    editor->installEventFilter(new EditorUndoPassThrough(editor));
    setUpEditor(*editor);
    return editor;
}

void FileCellDelegate::setUpEditor(QLineEdit &) const {}

void FileCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    const FileItem *item = itemAt(index);
    // The view asks again whenever the row's data changes (a thumbnail, a size, the
    // watcher's update, a repaint): what the user has typed stays.
    if (line == nullptr || item == nullptr || line->isModified())
        return;
    line->setText(item->displayName());
    line->setSelection(0, baseNameLength(item->displayName()));
}

bool FileCellDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Return hands the name over while its key is still being taken, not a turn of the
    // event loop later as the stock editor does: a key typed right behind it (F5,
    // Delete, Ctrl+C) would otherwise reach the window first and act on the old name.
    auto *editor = qobject_cast<QLineEdit *>(watched);
    if (editor != nullptr && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && editor->hasAcceptableInput()) {
            Q_EMIT commitData(editor);
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

QPixmap FileCellDelegate::thumbnailFor(const FileItem &item, qreal scale) const
{
    // A cell on screen, drawn with its thumbnail in place of its type's icon: a type its
    // name leaves open is read from the file now all the same.
    FolderModel::decideTypeOnceSeen(item);
    return m_thumbnails ? m_thumbnails(item, m_iconSize, scale) : QPixmap();
}

QPalette::ColorRole FileCellDelegate::nameRole(const FileItem &item, bool selected)
{
    if (selected)
        return QPalette::HighlightedText;
    return hasShownEscapes(fileNameBytes(item.url())) ? QPalette::PlaceholderText : QPalette::Text;
}

} // namespace Vorel
