#pragma once

#include "platform/DesktopEntry.h"
#include "platform/Error.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace Vorel {

class ApplicationIndex;

// How a program is started on the user's behalf.
struct LaunchOptions
{
    // The working folder; empty keeps the entry's Path=, else the home folder.
    QString workingFolder;
    // The terminal for entries with Terminal=true: a desktop entry or an executable path.
    QString terminal;
};

// The installed applications and which of them open which files: desktop entries in
// the XDG data folders and the mimeapps.list files. Made without an index, each call
// reads them afresh so a change made by another program counts at once. Programs are
// started detached, by argument list, never through a shell, and a file is only ever
// handed to an application as an argument: Open never runs the file itself.
class Applications
{
public:
    virtual ~Applications() = default;

    // The installed entry with this desktop-file ID.
    virtual std::optional<DesktopEntry> application(const QString &desktopId) const = 0;

    // Every installed application a user may pick from, whatever it opens: entries not
    // marked NoDisplay, sorted by name. Reads the data folders: never on the main thread.
    virtual QList<DesktopEntry> installedApplications() const = 0;

    // Applications for one MIME type (aliases resolved) in order of preference:
    // defaults and added associations of each mimeapps.list in turn, less those
    // removed, then every entry listing the type. With `withAncestors`, then those
    // of its parent types ("text/x-csrc" also gets the "text/plain" editors).
    virtual QList<DesktopEntry> applicationsForMimeType(const QString &mimeType,
                                                        bool withAncestors = true) const = 0;
    // The same for a file, typed by name and contents.
    virtual QList<DesktopEntry> applicationsForFile(const QUrl &url) const = 0;

    // The application that opens the type: a valid Default Applications entry for the
    // type, else its most preferred association, then the same for each parent type.
    virtual std::optional<DesktopEntry> defaultApplication(const QString &mimeType) const = 0;
    virtual std::optional<DesktopEntry> defaultApplicationForFile(const QUrl &url) const = 0;
    // Only what a mimeapps.list names for this very type (the first installed and
    // associated entry), without falling back to associations or parent types: the
    // choice somebody made, as opposed to whatever happens to open the type.
    virtual std::optional<DesktopEntry> chosenDefaultApplication(const QString &mimeType) const = 0;

    // Makes `desktopId` the user's default for the type in $XDG_CONFIG_HOME/mimeapps.list,
    // ahead of the defaults listed there before.
    virtual Result<void> setDefaultApplication(const QString &mimeType,
                                               const QString &desktopId) = 0;
    // Takes `desktopId` out of the user's default list for the type; any other
    // application's default stays.
    virtual Result<void> removeDefaultApplication(const QString &mimeType,
                                                  const QString &desktopId) = 0;

    // Starts `app` on `urls`, once or once per item as its Exec line asks.
    virtual Result<void>
    launch(const DesktopEntry &app, const QList<QUrl> &urls, const LaunchOptions &options = {}) = 0;
    // Starts the program a setting names: a desktop entry file (run by its Exec line)
    // or an executable (given the local paths of `urls` as arguments).
    virtual Result<void> launchProgram(const QString &path,
                                       const QList<QUrl> &urls,
                                       const LaunchOptions &options = {}) = 0;
    // Opens each item in its type's default application, one start per application.
    virtual Result<void> openWithDefaultApplications(const QList<QUrl> &urls,
                                                     const LaunchOptions &options = {}) = 0;

    // Shows the items in the file manager that owns org.freedesktop.FileManager1 on the
    // session bus; without one, opens their folders with xdg-open. Reports nothing.
    virtual void revealItems(const QList<QUrl> &urls) = 0;

    static std::unique_ptr<Applications> create();
    // Answers lookups from `index`, read earlier, instead of reading the entries.
    static std::unique_ptr<Applications> create(std::shared_ptr<const ApplicationIndex> index);
};

} // namespace Vorel
