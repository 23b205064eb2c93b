#pragma once

#include "platform/DesktopEntry.h"
#include "platform/Error.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace Vorel {

class ApplicationIndex;
class Settings;

// Vorel's own desktop entry, the ID other programs know it by.
inline constexpr QLatin1StringView applicationDesktopId{"app.vorel.Vorel.desktop"};

// Opens the "terminalApp" program with `folder` as its working folder. False when no
// terminal is set or the set one no longer exists (the caller beeps); an error when
// it is there but could not be started.
Result<bool> openInTerminalApp(const Settings &settings, const QUrl &folder);

// Opens `urls` in the "editorApp" program, all in one request. False when no editor
// is set or the set one no longer exists (the caller says "No editor chosen"); an
// error when it is there but could not be started.
Result<bool> openInEditorApp(const Settings &settings, const QList<QUrl> &urls);

// Shows the items in the desktop's file manager (whoever answers
// org.freedesktop.FileManager1, which may be Vorel), else opens their folders with
// xdg-open. Reports nothing.
void runOpenCommand(const QList<QUrl> &urls);

// Copy Path: the items' paths on the clipboard as plain text, one a line, no final line
// feed, each in the form `pathClipboardText` gives. Nothing for no items.
void copyPathsToPasteboard(const QList<QUrl> &urls);

// The applications that can open every one of `urls`, in the order of the first
// item's list; empty for no items. Types the files by name and contents, and reads
// the entries once unless `index` is given: blocking.
QList<DesktopEntry> applicationsToOpen(const QList<QUrl> &urls,
                                       std::shared_ptr<const ApplicationIndex> index = {});
// The same for items whose MIME types are known, answered from `index` alone.
QList<DesktopEntry> applicationsToOpen(const ApplicationIndex &index, const QStringList &mimeTypes);

// Whether the mimeapps.list files choose Vorel to open folders ("inode/directory")
// for other programs.
bool readDefaultFileViewer();
// On: makes Vorel the user's default for folders, ahead of the former default. Off:
// takes Vorel out of the user's default list and leaves any other application's
// default as it is.
Result<void> writeDefaultFileViewer(bool enabled);

} // namespace Vorel
