#pragma once

#include "platform/DesktopEntry.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace Vorel {

// The installed desktop entries and the mimeapps.list associations, read once:
// entries in $XDG_DATA_HOME/applications and each $XDG_DATA_DIRS/applications
// (subfolders give IDs joined by '-', the first folder that has an ID wins), and
// the mimeapps.list files of $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS and the data
// folders, each preceded by its $desktop-mimeapps.list for every desktop in
// $XDG_CURRENT_DESKTOP. Reading touches the disks; a read index is an immutable
// value that any thread may query.
class ApplicationIndex final
{
public:
    // Reads everything now; blocking.
    static ApplicationIndex read();

    // The folders whose contents the index reflects, most important first: the
    // application folders (entries, and mimeapps.list files of their own) and the
    // configuration folders holding mimeapps.list.
    // Taken from the environment; nothing is read.
    static QStringList applicationFolderPaths();
    static QStringList configFolderPaths();

    // The entry with this ID, when installed (an application with a command
    // whose TryExec program exists, not Hidden).
    const DesktopEntry *installed(const QString &id) const;

    // Installed applications for one type (aliases resolved) in order of
    // preference: defaults and added associations of each mimeapps.list in turn,
    // less those removed, then every entry listing the type. With `withAncestors`,
    // then those of its parent types.
    QList<DesktopEntry> applicationsForMimeType(const QString &mimeType,
                                                bool withAncestors = true) const;
    // The application that opens the type: a valid default for the type, else its
    // most preferred association, then the same for each parent type.
    std::optional<DesktopEntry> defaultApplication(const QString &mimeType) const;
    // Only what a mimeapps.list names for this very type.
    std::optional<DesktopEntry> chosenDefaultApplication(const QString &mimeType) const;

    // Every installed application a user may pick from, in folder precedence order.
    QList<DesktopEntry> chooserEntries() const;

    static QString canonicalMimeType(const QString &name);

private:
    // One mimeapps.list, its keys resolved to canonical MIME type names.
    struct AssociationFile
    {
        bool isDesktopSpecific = false; // only its defaults count
        QHash<QString, QStringList> defaults;
        QHash<QString, QStringList> added;
        QHash<QString, QStringList> removed;
    };

    QStringList idsForType(const QString &type) const;
    std::optional<QString> explicitDefault(const QString &type) const;
    bool isAssociated(const QString &id, const QString &type) const;
    static QStringList typeChain(const QString &mimeType);

    void readEntries();
    void readAssociations();
    void addFile(const QString &path, bool isDesktopSpecific);

    QStringList m_applicationFolders;
    QHash<QString, DesktopEntry> m_entries;
    QSet<QString> m_installed;                  // IDs of the entries that count as installed
    QHash<QString, QSet<QString>> m_entryTypes; // canonical types of each entry
    QStringList m_order;                        // IDs in folder precedence order
    QList<AssociationFile> m_files;             // most important first
};

} // namespace Vorel
