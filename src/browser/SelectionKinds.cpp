/*
 * Reduces a selection to the flags and counts that menus need, in one walk over its items.
 * gatherSelectionKinds drives it: the item tests fill the flags, while two helpers that live for
 * one call spare repeated lookups, TypeAnswers by type name and EjectableCheck by folder. The
 * mount table is held by reference during the walk, so it must stay unchanged until the result is
 * returned.
 */
#include "browser/SelectionKinds.h"

#include "operations/FinderActions.h"
#include "platform/LocalPath.h"

#include <QMimeDatabase>
#include <QSet>
#include <algorithm>

namespace Vorel {

bool isImageItem(const FileItem &item)
{
    return item.contentType() && item.contentType()->startsWith(QStringLiteral("image/"));
}

bool isImageTypeName(const QString &type)
{
    static const QMimeDatabase db;
    const QMimeType mime = db.mimeTypeForName(type);
    if (!mime.isValid())
        return false;
    // allAncestors leaves out the type itself, so its own name is tested as well. That name is
    // taken from the database's answer because the argument may be an alias.
    const QStringList ancestors = mime.allAncestors();
    return mime.name().startsWith(QStringLiteral("image/"))
           || std::any_of(ancestors.begin(), ancestors.end(), [](const QString &name) {
                  return name.startsWith(QStringLiteral("image/"));
              });
}

bool isPdfTypeName(const QString &type)
{
    static const QMimeDatabase db;
    const QMimeType mime = db.mimeTypeForName(type);
    return mime.isValid() && mime.inherits(QStringLiteral("application/pdf"));
}

namespace {

// What a listing's type says for the quick actions, asked of the MIME database once per
// type: a folder's items share a handful of types.
class TypeAnswers
{
public:
    struct Answer
    {
        bool isImage = false;
        bool isPdf = false;
    };
    Answer of(const std::optional<QString> &type)
    {
        // A missing type counts as neither image nor PDF, which ends allImageTypes and
        // allImagesOrPdfs for the whole selection.
        if (!type)
            return {};
        const auto found = m_answers.constFind(*type);
        if (found != m_answers.cend())
            return *found;
        const Answer answer{isImageTypeName(*type), isPdfTypeName(*type)};
        m_answers.insert(*type, answer);
        return answer;
    }

private:
    QHash<QString, Answer> m_answers;
};

// Items of one folder lie on the folder's volume, unless an item is itself a mount
// point: the ejecting answer of one such group is asked of the table once, and only
// items named as a mount point there are asked on their own.
class EjectableCheck
{
public:
    explicit EjectableCheck(const QList<Volume> &table)
        : m_table(table)
    {
        // Keeps the last path component: a volume at /media/usb gives "usb", and the root, having
        // none, is left out. An unrelated item named "usb" merely costs a lookup of its own.
        for (const Volume &volume : table) {
            const QByteArray mount = standardizedLocalPath(volume.url);
            const qsizetype slash = mount.lastIndexOf('/');
            if (slash >= 0 && mount.size() > 1)
                m_mountNames.insert(QString::fromUtf8(mount.mid(slash + 1)));
        }
    }

    bool isEjectable(const FileItem &item)
    {
        const QUrl folder = item.listedFolder();
        if (folder.isEmpty() || m_mountNames.contains(item.name))
            return askTable(item.url());
        // Only the latest folder is remembered: items from folders A, A, B take two lookups, but
        // A, B, A take three. An item named as a mount point has returned above, so its answer
        // never stands for its neighbours.
        if (!(m_hasFolder && folder == m_folder)) {
            m_folder = folder;
            m_hasFolder = true;
            m_folderAnswer = askTable(item.url());
        }
        return m_folderAnswer;
    }

private:
    bool askTable(const QUrl &url) const
    {
        return Volumes::ejectableVolume(m_table, url).has_value();
    }

    const QList<Volume> &m_table;
    QSet<QString> m_mountNames;
    QUrl m_folder;
    bool m_hasFolder = false;
    bool m_folderAnswer = false;
};

} // namespace

std::optional<SelectionKinds> gatherSelectionKinds(const QList<FileItem> &items,
                                                   const QList<Volume> &table,
                                                   const std::function<bool()> &isCancelled)
{
    SelectionKinds kinds;
    kinds.count = items.size();
    if (items.isEmpty())
        return kinds;
    // From here one failing item clears a flag for good. An empty selection has already returned
    // with all of them false.
    kinds.allImages = true;
    kinds.allArchives = true;
    kinds.allImageTypes = true;
    kinds.allImagesOrPdfs = true;
    TypeAnswers types;
    EjectableCheck ejectable(table);
    std::optional<QByteArray> parent;
    QUrl parentFolder; // the folder `parent` was found for, when its item was listed
    bool manyParents = false;
    qsizetype done = 0;
    for (const FileItem &item : items) {
        if (isCancelled && ++done % 4096 == 0 && isCancelled())
            return std::nullopt;
        kinds.allImages = kinds.allImages && isImageItem(item);
        kinds.allArchives = kinds.allArchives && isArchiveName(item.name);
        kinds.anyPackage = kinds.anyPackage || item.isPackage;
        kinds.anyAnimatable = kinds.anyAnimatable || isAnimatableImage(item);
        kinds.folders += item.isFolder ? 1 : 0;
        // Once an item is neither image nor PDF, both flags are settled and types are no longer
        // looked up. A JPEG followed by a PDF leaves allImageTypes false and allImagesOrPdfs true;
        // a text file after them clears both.
        if (kinds.allImagesOrPdfs) {
            const TypeAnswers::Answer type = types.of(item.contentType());
            kinds.allImageTypes = kinds.allImageTypes && type.isImage;
            kinds.allImagesOrPdfs = type.isImage || type.isPdf;
        } else {
            kinds.allImageTypes = false;
        }
        for (const QString &tag : item.tagNames)
            ++kinds.tagCounts[tag];
        if (!manyParents) {
            const QUrl folder = item.listedFolder();
            // Paths are worked out only when the listed folder changes or is unknown. Different
            // folder URLs may still give the same parent path, so the paths decide.
            if (folder.isEmpty() || folder != parentFolder) {
                const QByteArray path = parentLocalPath(standardizedLocalPath(item.url()));
                if (parent && *parent != path)
                    manyParents = true;
                parent = path;
                parentFolder = folder;
            }
        }
        kinds.anyEjectable = kinds.anyEjectable || ejectable.isEjectable(item);
    }
    kinds.oneParent = !manyParents;
    return kinds;
}

} // namespace Vorel
