#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace Vorel {

class Settings;

// The layout of one browser window that outlives the program. Only the most recent
// one is kept, as JSON under "savedWindowState".
struct WindowState
{
    // The panes' folders as the system names them: bytes, which need not be UTF-8.
    QByteArray primaryPath;
    std::optional<QByteArray> secondaryPath; // absent: the window shows one pane
    QString viewMode;                     // a ViewMode raw value, not checked here
    bool showsPreview = true;
    bool showsSidebar = true;

    friend bool operator==(const WindowState &, const WindowState &) = default;
};

// One JSON object; "secondaryPath" is left out when absent. A path that is UTF-8 is
// written as text, any other as its fully encoded file URL, which keeps every byte.
QByteArray encodeWindowState(const WindowState &state);
// None unless every member but "secondaryPath" is there with its JSON type; other
// members are ignored.
std::optional<WindowState> decodeWindowState(const QByteArray &json);

void saveWindowState(Settings &settings, const WindowState &state);
std::optional<WindowState> loadWindowState(const Settings &settings);

// A one-pane window on `folder` (else the folder for new windows) with the look of
// the last saved window, or the default view mode with preview and sidebar shown.
WindowState newWindowState(const Settings &settings, const std::optional<QUrl> &folder = {});

// A file URL for `path` when it names an existing folder; a file or nothing gives none.
std::optional<QUrl> existingFolderURL(const QString &path);

} // namespace Vorel
