#include "guimodel/ExternalApps.h"

#include "desktop/Applications.h"
#include "model/Settings.h"
#include "platform/ApplicationIndex.h"
#include "platform/LocalPath.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSet>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

constexpr QLatin1StringView folderType{"inode/directory"};

} // namespace

Result<bool> openInTerminalApp(const Settings &settings, const QUrl &folder)
{
    const auto terminal = settings.appURLFromDefaults(SettingsKey::terminalApp);
    if (!terminal)
        return false;
    // The terminal gets its folder as text; a name that is not valid UTF-8 would
    // start it in another folder (or a namesake), so that is refused.
    if (!isTextSafePath(localPathBytes(folder)))
        return Unexpected(makeError(
            Error::Code::InvalidArgument,
            QCoreApplication::translate("Vorel::ExternalApps",
                                        "A terminal can’t be opened in “%1” because its name "
                                        "isn’t valid text.")
                .arg(displayName(fileNameBytes(folder))),
            QString(), displayPath(folder)));
    LaunchOptions options;
    options.workingFolder = QString::fromUtf8(localPathBytes(folder));
    options.terminal = terminal->toLocalFile();
    // The folder goes in as the working folder only: terminals disagree on what a
    // path argument means, and most would try to run it.
    if (auto started = Applications::create()->launchProgram(terminal->toLocalFile(), {}, options);
        !started)
        return Unexpected(started.error());
    return true;
}

Result<bool> openInEditorApp(const Settings &settings, const QList<QUrl> &urls)
{
    const auto editor = settings.appURLFromDefaults(SettingsKey::editorApp);
    if (!editor)
        return false;
    LaunchOptions options;
    options.terminal = settings.terminalApp(); // for editors that run in a terminal
    if (auto started = Applications::create()->launchProgram(editor->toLocalFile(), urls, options);
        !started)
        return Unexpected(started.error());
    return true;
}

void runOpenCommand(const QList<QUrl> &urls) { Applications::create()->revealItems(urls); }

void copyPathsToPasteboard(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    // Exactly the paths of these files, also for a name that is not valid UTF-8 or holds
    // a line feed: as plain text such a path would name a look-alike, or run a command
    // when pasted into a shell.
    QGuiApplication::clipboard()->setText(pathsClipboardText(urls));
}

namespace {

// The applications of `count` items' lists that are in every list, in the first's order.
template <typename ListFor> QList<DesktopEntry> commonApplications(qsizetype count, ListFor listFor)
{
    if (count == 0)
        return {};
    QList<DesktopEntry> common = listFor(0);
    for (qsizetype i = 1; i < count && !common.isEmpty(); ++i) {
        QSet<QString> ids;
        for (const DesktopEntry &app : listFor(i))
            ids.insert(app.id);
        common.removeIf([&ids](const DesktopEntry &app) { return !ids.contains(app.id); });
    }
    return common;
}

} // namespace

QList<DesktopEntry> applicationsToOpen(const QList<QUrl> &urls,
                                       std::shared_ptr<const ApplicationIndex> index)
{
    if (urls.isEmpty())
        return {};
    // One read of the entries for all the items, not one per item.
    if (!index)
        index = std::make_shared<const ApplicationIndex>(ApplicationIndex::read());
    const auto applications = Applications::create(std::move(index));
    return commonApplications(
        urls.size(), [&](qsizetype i) { return applications->applicationsForFile(urls[i]); });
}

QList<DesktopEntry> applicationsToOpen(const ApplicationIndex &index, const QStringList &mimeTypes)
{
    return commonApplications(
        mimeTypes.size(), [&](qsizetype i) { return index.applicationsForMimeType(mimeTypes[i]); });
}

bool readDefaultFileViewer()
{
    // The choice written in a mimeapps.list, not the fallback: with no choice made the
    // first entry for folders opens them, and that may be Vorel without anybody, or
    // the setting, having asked for it; "off" could then never read as off.
    const auto app = Applications::create()->chosenDefaultApplication(folderType);
    return app && app->id == applicationDesktopId;
}

Result<void> writeDefaultFileViewer(bool enabled)
{
    const auto applications = Applications::create();
    if (enabled)
        return applications->setDefaultApplication(folderType, applicationDesktopId);
    return applications->removeDefaultApplication(folderType, applicationDesktopId);
}

} // namespace Vorel
