/*
 * Finds which applications can open a file or MIME type, records the user's default choice, and
 * starts programs on files and URLs. Queries go through an application index that is either kept
 * from construction or read afresh per call, while changes to defaults are made in the user's own
 * mimeapps.list. Launching turns a desktop entry into one or more argument lists, puts a terminal
 * command in front where the entry asks for one, and starts each detached from this process.
 * Failures come back as Result errors with translated text, except in revealing items, which
 * returns before the file manager has answered.
 */
#include "desktop/XdgApplications.h"

#include "platform/LocalPath.h"
#include "platform/MimeAppsList.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Looks the text up under a fixed translation context, which catalogues must use for the messages
// of this code to be found.
QString tr(const char *text) { return QCoreApplication::translate("Vorel::Applications", text); }

constexpr QLatin1StringView mimeAppsName{"mimeapps.list"};

// Resolves an alias to the type's main name, so two spellings of one type compare equal:
// "application/x-pdf" becomes "application/pdf". A name the database doesn't know comes back
// unchanged and still matches itself.
QString canonicalMimeType(const QMimeDatabase &db, const QString &name)
{
    const QMimeType type = db.mimeTypeForName(name);
    return type.isValid() ? type.name() : name;
}

// An absolute path must name an executable regular file, since a folder may carry the execute bit
// too; anything else is searched for in PATH.
bool programExists(const QString &program)
{
    if (QDir::isAbsolutePath(program)) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Picks the type by content and name where the file can be read, and falls back step by step to
// the name alone. Remote URLs are judged without fetching them.
QMimeType mimeTypeOf(const QMimeDatabase &db, const QUrl &url)
{
    if (!url.isLocalFile())
        return db.mimeTypeForUrl(url);
    const QByteArray path = localPathBytes(url);
    if (isTextSafePath(path))
        return db.mimeTypeForFile(QString::fromUtf8(path));
    // The text of such a name may be another file's: read this one's own bytes.
    QFile file;
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer, and O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return db.mimeTypeForFileNameAndData(displayPath(url), &file);
    // Reached with a valid descriptor when QFile did not take it over; after a successful open
    // QFile closes it itself.
    if (fd >= 0)
        ::close(fd);
    return db.mimeTypeForFile(displayPath(url), QMimeDatabase::MatchExtension);
}

// A program started by path takes its items as text; a local name that is not
// valid UTF-8 has no text naming it alone, so it is refused (absent).
std::optional<QString> itemArgument(const QUrl &url)
{
    if (!url.isLocalFile())
        return url.toString(QUrl::FullyEncoded);
    const QByteArray path = localPathBytes(url);
    if (!isTextSafePath(path))
        return std::nullopt;
    return QString::fromUtf8(path);
}

// How each terminal takes a command to run: most take "-e" and everything after it.
QStringList terminalExecPrefix(const QString &program)
{
    // Compared by file name, so "/usr/bin/kitty" and "kitty" get the same treatment.
    const QString name = QFileInfo(program).fileName();
    if (name == u"gnome-terminal"_s || name == u"kgx"_s || name == u"ptyxis"_s)
        return {u"--"_s};
    // These take the command directly after their own name, with no option before it.
    if (name == u"kitty"_s || name == u"foot"_s)
        return {};
    if (name == u"wezterm"_s)
        return {u"start"_s, u"--"_s};
    if (name == u"xfce4-terminal"_s)
        return {u"-x"_s}; // its -e takes one string for a shell to split
    return {u"-e"_s};
}

// Builds the words that go before a command to run it in a terminal. The setting may be a desktop
// file or a program: "xfce4-terminal" gives {"xfce4-terminal", "-x"}, and the caller appends the
// command after that.
Result<QStringList> terminalCommand(const QString &terminal)
{
    if (terminal.endsWith(u".desktop"_s)) {
        auto entry = readDesktopEntry(terminal, QFileInfo(terminal).fileName());
        if (!entry)
            return Unexpected(entry.error());
        // Expanded without items, because the terminal is to open the command appended later and
        // not a file. The option is then chosen by the program the entry really runs, not by the
        // desktop file's name.
        auto commands = expandExecLine(*entry, {});
        if (!commands)
            return Unexpected(commands.error());
        QStringList command = commands->first();
        return command + terminalExecPrefix(command.first());
    }
    if (terminal.isEmpty() || !programExists(terminal))
        return Unexpected(makeError(Error::Code::NoSuchFile,
                                    tr("No terminal application is set up to run this program."),
                                    terminal));
    return QStringList{terminal} + terminalExecPrefix(terminal);
}

// Starts one command whose first word is the program, so the list must not be empty. The last
// parameter is the name shown in error messages: for a program run in a terminal it is still the
// application's name, although the program started is the terminal.
Result<void> startDetached(QStringList command, const QString &workingFolder, const QString &what)
{
    QString program = command.takeFirst();
    if (!QDir::isAbsolutePath(program)) {
        // Resolved here, before the start, so a missing program gets its own message instead of
        // the general one for a failed start.
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty())
            return Unexpected(makeError(Error::Code::NoSuchFile,
                                        tr("The application “%1” can’t be opened because its "
                                           "program “%2” can’t be found.")
                                            .arg(what, program),
                                        QString(), program));
        program = found;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(command);
    // A working folder that has since gone away would make the start fail, so the home folder
    // stands in for it.
    process.setWorkingDirectory(workingFolder.isEmpty() || !QFileInfo(workingFolder).isDir()
                                    ? QDir::homePath()
                                    : workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    // Success means the process was started; what it does or how it exits afterwards is not
    // watched.
    if (!process.startDetached())
        return Unexpected(makeError(Error::Code::ProcessFailed,
                                    tr("The application “%1” can’t be opened.").arg(what),
                                    process.errorString(), program));
    return {};
}

// Shows the folders holding the items when no file manager answers on the bus.
void openContainingFolders(const QList<QUrl> &urls)
{
    QStringList folders;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        // xdg-open takes URLs: the folder's file: URI keeps its exact bytes.
        const QString folder =
            urlFromLocalPath(parentLocalPath(localPathBytes(url))).toString(QUrl::FullyEncoded);
        // Several items in one folder open it once: /a/x, /a/y and /b/z give /a and /b.
        if (!folders.contains(folder))
            folders.append(folder);
    }
    for (const QString &folder : std::as_const(folders))
        QProcess::startDetached(u"/usr/bin/xdg-open"_s, {folder});
}

} // namespace

QString XdgApplications::userMimeAppsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
           + mimeAppsName;
}

QList<DesktopEntry> XdgApplications::installedApplications() const
{
    QList<DesktopEntry> entries = index()->chooserEntries();
    // Sorted by the user's locale; entries with equal names keep the order the index gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DesktopEntry &a, const DesktopEntry &b) {
                         return a.shownName().localeAwareCompare(b.shownName()) < 0;
                     });
    return entries;
}

XdgApplications::XdgApplications(std::shared_ptr<const ApplicationIndex> index)
    : m_index(std::move(index))
{
}

std::shared_ptr<const ApplicationIndex> XdgApplications::index() const
{
    if (m_index)
        return m_index;
    // Without a kept index every call reads afresh: a change made by another
    // program counts at once.
    return std::make_shared<const ApplicationIndex>(ApplicationIndex::read());
}

std::optional<DesktopEntry> XdgApplications::application(const QString &desktopId) const
{
    // Held while the entry is copied out: a fresh index lives only as long as this.
    const auto applications = index();
    if (const DesktopEntry *entry = applications->installed(desktopId))
        return *entry;
    return std::nullopt;
}

QList<DesktopEntry> XdgApplications::applicationsForMimeType(const QString &mimeType,
                                                             bool withAncestors) const
{
    return index()->applicationsForMimeType(mimeType, withAncestors);
}

// The type is worked out from the file first, then looked up like any other MIME type.
QList<DesktopEntry> XdgApplications::applicationsForFile(const QUrl &url) const
{
    return applicationsForMimeType(mimeTypeOf(QMimeDatabase(), url).name());
}

std::optional<DesktopEntry> XdgApplications::defaultApplication(const QString &mimeType) const
{
    return index()->defaultApplication(mimeType);
}

std::optional<DesktopEntry> XdgApplications::defaultApplicationForFile(const QUrl &url) const
{
    return defaultApplication(mimeTypeOf(QMimeDatabase(), url).name());
}

std::optional<DesktopEntry> XdgApplications::chosenDefaultApplication(const QString &mimeType) const
{
    return index()->chosenDefaultApplication(mimeType);
}

// Puts the application first among the type's defaults and keeps the earlier ones behind it as
// fallbacks: choosing b where the list is "a;b" gives "b;a". An application that isn't installed
// is refused before the list is loaded.
Result<void> XdgApplications::setDefaultApplication(const QString &mimeType,
                                                    const QString &desktopId)
{
    // Must stay alive to the end of the method: the entry found below points into this index.
    const auto snapshot = index();
    const DesktopEntry *entry = snapshot->installed(desktopId);
    if (!entry)
        return Unexpected(makeError(Error::Code::NoSuchFile,
                                    tr("The application “%1” isn’t installed.").arg(desktopId),
                                    QString(), desktopId));
    const QString type = snapshot->canonicalMimeType(mimeType);

    MimeAppsList list = MimeAppsList::load(userMimeAppsPath());
    // The ID is removed before it is prepended, so it stands in the list once however often it was
    // there.
    QStringList defaults = list.values(MimeAppsList::defaultApplications, type);
    defaults.removeAll(desktopId);
    defaults.prepend(desktopId);
    list.setValues(MimeAppsList::defaultApplications, type, defaults);

    // A default must also be associated with the type, or readers skip it; and the
    // standard forbids one ID in both the added and removed lists.
    QStringList removed = list.values(MimeAppsList::removedAssociations, type);
    if (removed.removeAll(desktopId) > 0)
        list.setValues(MimeAppsList::removedAssociations, type, removed);
    bool listsType = false;
    // Both sides are compared by canonical name, so an entry that lists an alias of the type
    // counts as supporting it and needs no added association.
    for (const QString &listed : entry->mimeTypes)
        listsType = listsType || snapshot->canonicalMimeType(listed) == type;
    QStringList added = list.values(MimeAppsList::addedAssociations, type);
    if (!listsType && !added.contains(desktopId)) {
        added.prepend(desktopId);
        list.setValues(MimeAppsList::addedAssociations, type, added);
    }
    return list.save();
}

// Takes the ID out of the user's defaults for the type, leaving other IDs and the association
// lists alone. The application need not be installed, so the ID of one since uninstalled can be
// removed too.
Result<void> XdgApplications::removeDefaultApplication(const QString &mimeType,
                                                       const QString &desktopId)
{
    const QString path = userMimeAppsPath();
    MimeAppsList list = MimeAppsList::load(path);
    const QMimeDatabase db;
    const QString type = canonicalMimeType(db, mimeType);
    bool changed = false;
    // The line may be under an alias of the type; each such line loses only this ID.
    for (const QString &key : list.keys(MimeAppsList::defaultApplications)) {
        if (canonicalMimeType(db, key) != type)
            continue;
        QStringList ids = list.values(MimeAppsList::defaultApplications, key);
        if (ids.removeAll(desktopId) == 0)
            continue;
        list.setValues(MimeAppsList::defaultApplications, key, ids);
        changed = true;
    }
    // Nothing named this application, which counts as success and leaves the file unwritten.
    if (!changed)
        return {};
    return list.save();
}

// Expands the entry's command line for the items, then starts each resulting command in turn. Both
// the expansion and the terminal are settled before the first start, so an error in either starts
// nothing.
Result<void> XdgApplications::launch(const DesktopEntry &app,
                                     const QList<QUrl> &urls,
                                     const LaunchOptions &options)
{
    auto commands = expandExecLine(app, urls);
    if (!commands)
        return Unexpected(commands.error());
    // The caller's folder wins over the entry's. If the chosen one doesn't exist, the start uses
    // the home folder and does not come back to the entry's.
    const QString workingFolder =
        !options.workingFolder.isEmpty() ? options.workingFolder : app.workingFolder;
    QStringList prefix;
    if (app.runsInTerminal) {
        auto terminal = terminalCommand(options.terminal);
        if (!terminal)
            return Unexpected(terminal.error());
        prefix = *terminal;
    }
    // Each command gets the whole prefix, so an entry expanding to three commands starts the
    // terminal three times. The first failure ends the loop, and commands already started keep
    // running.
    for (const QStringList &command : std::as_const(*commands)) {
        if (auto started = startDetached(prefix + command, workingFolder, app.shownName());
            !started)
            return started;
    }
    return {};
}

// Starts a program chosen by path instead of from the index. A desktop file is read and launched
// as an entry, with its terminal and folder settings; any other file must be an absolute path to
// an executable and gets the items as plain arguments.
Result<void> XdgApplications::launchProgram(const QString &path,
                                            const QList<QUrl> &urls,
                                            const LaunchOptions &options)
{
    if (path.endsWith(u".desktop"_s)) {
        auto entry = readDesktopEntry(path, QFileInfo(path).fileName());
        if (!entry)
            return Unexpected(entry.error());
        return launch(*entry, urls, options);
    }
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return Unexpected(makeError(Error::Code::NoSuchFile,
                                    tr("The application “%1” can’t be found.").arg(path), QString(),
                                    path));
    QStringList command{path};
    for (const QUrl &url : urls) {
        // The arguments are complete before the start, so one name that can't be passed refuses
        // the whole request instead of opening part of it.
        const auto argument = itemArgument(url);
        if (!argument)
            return Unexpected(
                makeError(Error::Code::InvalidArgument,
                          tr("“%1” can’t be opened with “%2” because its name isn’t valid text.")
                              .arg(displayName(fileNameBytes(url)), info.fileName()),
                          tr("The application takes file names as text only."), displayPath(url)));
        command.append(*argument);
    }
    return startDetached(command, options.workingFolder, info.fileName());
}

// Sorts the items by default application and launches each group. Given a.txt, b.png and c.txt,
// with an editor for text and a viewer for images, the editor starts with a and c and the viewer
// with b. An item or group that fails does not hold up the others, and the first error is returned
// after all have been tried.
Result<void> XdgApplications::openWithDefaultApplications(const QList<QUrl> &urls,
                                                          const LaunchOptions &options)
{
    // Grouped so that one application gets all its items in one start.
    QList<std::pair<DesktopEntry, QList<QUrl>>> groups;
    std::optional<Error> firstError;
    // One read of the entries for all the items, not one per item.
    const XdgApplications reading(index());
    const QMimeDatabase db;
    for (const QUrl &url : urls) {
        const auto app = reading.defaultApplication(mimeTypeOf(db, url).name());
        if (!app) {
            // Items without a default are found before anything is launched, so such an error
            // takes precedence over a failed start.
            if (!firstError) {
                const QString name = url.isLocalFile() ? QFile::decodeName(fileNameBytes(url))
                                                       : url.toDisplayString();
                firstError = makeError(Error::Code::Unsupported,
                                       tr("There is no application set to open the document "
                                          "“%1”.")
                                           .arg(name),
                                       QString(), displayPath(url));
            }
            continue;
        }
        // Groups are matched by desktop ID and stay in the order their first items came, which is
        // also the launch order.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&app](const auto &g) { return g.first.id == app->id; });
        if (group == groups.end())
            groups.append({*app, {url}});
        else
            group->second.append(url);
    }
    for (const auto &[app, items] : std::as_const(groups)) {
        if (auto started = launch(app, items, options); !started && !firstError)
            firstError = started.error();
    }
    if (firstError)
        return Unexpected(*firstError);
    return {};
}

// Asks the session's file manager to show the items, and opens their folders with xdg-open when
// there is no bus or the call fails. It returns at once and reports no error to the caller.
void XdgApplications::revealItems(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolders(urls);
        return;
    }
    QStringList uris;
    for (const QUrl &url : urls)
        uris.append(url.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
        u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << uris << QString();
    // Asynchronous: the owner may be this very process, whose event loop must keep
    // running to answer, and a slow file manager must not freeze the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The lambda holds its own copy of the URLs because this method has returned by the time the
    // answer arrives. The watcher has no parent, so it deletes itself once it has finished.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [urls](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         if (!finished->isError())
                             return;
                         // Only when nobody could take the call: after a timeout the
                         // file manager may still show the items, and a second window
                         // from xdg-open would be one too many.
                         const QDBusError::ErrorType type = finished->error().type();
                         // These three mean that no answer came in time; other errors, such as no
                         // service owning the name, lead to the fallback.
                         if (type != QDBusError::NoReply && type != QDBusError::Timeout
                             && type != QDBusError::TimedOut)
                             openContainingFolders(urls);
                     });
}

} // namespace Vorel
