/*
 * Builds a lookup from MIME types to installed applications out of desktop entries and
 * mimeapps.list files, then answers queries from what it holds. Reading fills the entries first
 * and the association files second, both in precedence order, and the queries walk those lists so
 * that earlier folders win. idsForType gathers candidates for one type, while explicitDefault and
 * isAssociated decide which of them may be a default; the public queries combine these along the
 * chain of parent types. Type names are brought to canonical form on both sides, so that an alias
 * finds the same data.
 */
#include "platform/ApplicationIndex.h"

#include "platform/MimeAppsList.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

constexpr QLatin1StringView mimeAppsName{"mimeapps.list"};

bool programExists(const QString &program)
{
    if (QDir::isAbsolutePath(program)) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// An entry without TryExec passes without any lookup, and the program named by Exec itself is not
// checked.
bool isInstalled(const DesktopEntry &entry)
{
    return entry.isApplication && !entry.isHidden && !entry.exec.isEmpty()
           && (entry.tryExec.isEmpty() || programExists(entry.tryExec));
}

} // namespace

QStringList ApplicationIndex::applicationFolderPaths()
{
    // $XDG_DATA_HOME first, then $XDG_DATA_DIRS, as QStandardPaths reads them now.
    QStringList folders;
    for (const QString &dataDir :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders.append(dataDir + u"/applications"_s);
    return folders;
}

QStringList ApplicationIndex::configFolderPaths()
{
    return QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
}

ApplicationIndex ApplicationIndex::read()
{
    ApplicationIndex index;
    // Entries go first because readAssociations reuses the m_applicationFolders set there.
    index.readEntries();
    index.readAssociations();
    return index;
}

QString ApplicationIndex::canonicalMimeType(const QString &name)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(name);
    // A name the database does not know is kept as it is, so its associations can still be matched
    // by that exact name.
    return type.isValid() ? type.name() : name;
}

// Null covers both an unknown ID and an entry that is known but does not count as installed. The
// pointer leads into m_entries, so it is good only as long as this index is.
const DesktopEntry *ApplicationIndex::installed(const QString &id) const
{
    if (!m_installed.contains(id))
        return nullptr;
    const auto found = m_entries.constFind(id);
    return found == m_entries.constEnd() ? nullptr : &*found;
}

// Walks the files from most to least important, then the entries that list the type themselves,
// keeping the first place an ID gets. A removal blocks an ID only from there on: one already
// listed by the same or an earlier file stays, while a later file or the entry's own types can no
// longer bring it in.
QStringList ApplicationIndex::idsForType(const QString &type) const
{
    QStringList ids;
    QSet<QString> blocked;
    const auto add = [&](const QString &id) {
        if (!blocked.contains(id) && !ids.contains(id) && installed(id))
            ids.append(id);
    };
    for (const AssociationFile &file : m_files) {
        for (const QString &id : file.defaults.value(type))
            add(id);
        if (file.isDesktopSpecific)
            continue;
        for (const QString &id : file.added.value(type))
            add(id);
        for (const QString &id : file.removed.value(type))
            blocked.insert(id);
    }
    for (const QString &id : m_order) {
        if (m_entryTypes.value(id).contains(type))
            add(id);
    }
    return ids;
}

// An explicit default counts only when installed and associated with the type (by
// its own MimeType= or an added association, and not removed); otherwise the next
// listed one, then the next file, is tried.
std::optional<QString> ApplicationIndex::explicitDefault(const QString &type) const
{
    for (const AssociationFile &file : m_files) {
        for (const QString &id : file.defaults.value(type)) {
            if (installed(id) && isAssociated(id, type))
                return id;
        }
    }
    return std::nullopt;
}

// The first file that is not desktop-specific and names the ID for this exact type decides, with
// added tested before removed. If none does, the entry's own types count along the parent chain:
// an entry listing only text/plain is associated with text/x-csrc, whose ancestors include
// text/plain.
bool ApplicationIndex::isAssociated(const QString &id, const QString &type) const
{
    const QStringList chain = typeChain(type);
    bool associated = false;
    for (const QString &handled : m_entryTypes.value(id))
        associated = associated || chain.contains(handled);
    for (const AssociationFile &file : m_files) {
        if (file.isDesktopSpecific)
            continue;
        if (file.added.value(type).contains(id))
            return true;
        if (file.removed.value(type).contains(id))
            return false;
    }
    return associated;
}

QStringList ApplicationIndex::typeChain(const QString &mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (!type.isValid())
        return {mimeType};
    return QStringList{type.name()} + type.allAncestors();
}

QList<DesktopEntry> ApplicationIndex::applicationsForMimeType(const QString &mimeType,
                                                              bool withAncestors) const
{
    QStringList chain = typeChain(mimeType);
    if (!withAncestors)
        chain = chain.mid(0, 1);
    QStringList ids;
    for (const QString &type : std::as_const(chain)) {
        for (const QString &id : idsForType(type)) {
            if (!ids.contains(id))
                ids.append(id);
        }
    }
    QList<DesktopEntry> apps;
    // Each ID came through idsForType, which lists installed ones only, so the pointer is not
    // null.
    for (const QString &id : std::as_const(ids))
        apps.append(*installed(id));
    return apps;
}

std::optional<DesktopEntry> ApplicationIndex::defaultApplication(const QString &mimeType) const
{
    // The more specific type wins: an application made for C sources beats the
    // default text editor, and nothing set for "application/octet-stream" (every
    // type's last ancestor) overrides a type's own applications.
    for (const QString &type : typeChain(mimeType)) {
        if (const auto id = explicitDefault(type))
            return *installed(*id);
        // The listing also carries defaults set for the type; only an application
        // that really takes the type may open it.
        for (const QString &id : idsForType(type)) {
            if (isAssociated(id, type))
                return *installed(id);
        }
    }
    return std::nullopt;
}

std::optional<DesktopEntry>
ApplicationIndex::chosenDefaultApplication(const QString &mimeType) const
{
    // typeChain returns at least one name, so first() has an element even for an unknown type.
    if (const auto id = explicitDefault(typeChain(mimeType).first()))
        return *installed(*id);
    return std::nullopt;
}

void ApplicationIndex::readEntries()
{
    m_applicationFolders = applicationFolderPaths();
    for (const QString &folder : std::as_const(m_applicationFolders)) {
        QStringList relativePaths;
        // Names are told by their ending here: a name filter would be compiled into a
        // regular expression for every folder read.
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().endsWith(u".desktop"_s, Qt::CaseInsensitive))
                relativePaths.append(QDir(folder).relativeFilePath(path));
        }
        // Directory order is unspecified, so sorting makes the order and the winner of a clash
        // repeatable: a-b.desktop and a/b.desktop both give the ID a-b.desktop, and the former
        // sorts first and is kept.
        relativePaths.sort();
        for (const QString &relative : std::as_const(relativePaths)) {
            QString id = relative;
            id.replace(u'/', u'-');
            // An ID in an earlier folder hides the same ID further down, also
            // when it is Hidden=true: that is how a user deletes a system entry.
            if (m_entries.contains(id))
                continue;
            auto entry = readDesktopEntry(folder + u'/' + relative, id);
            // An entry that gives no result leaves no trace, so the same ID in a later folder can
            // still be used.
            if (!entry)
                continue;
            QSet<QString> types;
            for (const QString &type : entry->mimeTypes)
                types.insert(canonicalMimeType(type));
            m_entryTypes.insert(id, types);
            // TryExec is looked up here, once, so that queries never touch the disks.
            if (isInstalled(*entry))
                m_installed.insert(id);
            m_entries.insert(id, *entry);
            m_order.append(id);
        }
    }
}

void ApplicationIndex::readAssociations()
{
    QStringList desktops;
    for (const QString &desktop :
         QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts))
        desktops.append(desktop.toLower());

    // Configuration folders outrank the application folders. With XDG_CURRENT_DESKTOP set to
    // ubuntu:GNOME, each folder is asked for ubuntu-mimeapps.list, gnome-mimeapps.list and then
    // mimeapps.list, and m_files keeps that order.
    const QStringList folders = configFolderPaths() + m_applicationFolders;
    for (const QString &folder : std::as_const(folders)) {
        for (const QString &desktop : std::as_const(desktops))
            addFile(folder + u'/' + desktop + u'-' + mimeAppsName, true);
        addFile(folder + u'/' + mimeAppsName, false);
    }
}

namespace {

QHash<QString, QStringList>
readGroup(const MimeAppsList &list, QLatin1StringView group, const ApplicationIndex &index)
{
    QHash<QString, QStringList> byType;
    for (const QString &key : list.keys(group)) {
        // An alias and its canonical name, such as application/x-pdf and application/pdf, share
        // one list here; without the check below, an ID under both keys would appear twice.
        QStringList &ids = byType[index.canonicalMimeType(key)];
        for (const QString &id : list.values(group, key)) {
            if (!ids.contains(id))
                ids.append(id);
        }
    }
    return byType;
}

} // namespace

void ApplicationIndex::addFile(const QString &path, bool isDesktopSpecific)
{
    const MimeAppsList list = MimeAppsList::load(path);
    if (list.isEmpty())
        return;
    AssociationFile file;
    file.isDesktopSpecific = isDesktopSpecific;
    file.defaults = readGroup(list, MimeAppsList::defaultApplications, *this);
    if (!isDesktopSpecific) {
        file.added = readGroup(list, MimeAppsList::addedAssociations, *this);
        file.removed = readGroup(list, MimeAppsList::removedAssociations, *this);
    }
    m_files.append(file);
}

QList<DesktopEntry> ApplicationIndex::chooserEntries() const
{
    QList<DesktopEntry> entries;
    for (const QString &id : m_order) {
        const DesktopEntry *entry = installed(id);
        // Entries with noDisplay are left out of this list alone; idsForType still offers them, so
        // one can be a type's default.
        if (entry && !entry->noDisplay)
            entries.append(*entry);
    }
    return entries;
}

} // namespace Vorel
