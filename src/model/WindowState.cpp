/*
 * Turns a window's layout into compact JSON and back, keeps it in settings under one key, and
 * makes the starting layout of a new window. Paths are bytes in memory but strings in JSON, so
 * `pathText` and `pathFromText` convert at that border and must be changed together. Absent or
 * malformed data loads as none, and `newWindowState` then uses the defaults.
 */
#include "model/WindowState.h"

#include "model/Settings.h"
#include "platform/LocalPath.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QString pathText(const QByteArray &path)
{
    // `fromUtf8` puts replacement characters in place of invalid bytes, so such a path written as
    // text would no longer name its folder.
    return isTextSafePath(path) ? QString::fromUtf8(path)
                                : urlFromLocalPath(path).toString(QUrl::FullyEncoded);
}

QByteArray pathFromText(const QString &text)
{
    // An absolute path starts with a slash, so this prefix is enough to tell the URL form from
    // plain text.
    if (text.startsWith(u"file:"_s, Qt::CaseInsensitive)) {
        const QUrl url(text, QUrl::StrictMode);
        // A malformed or non-local URL becomes an empty path; decoding goes on and still returns a
        // state.
        return url.isValid() && url.isLocalFile() ? localPathBytes(url) : QByteArray();
    }
    return text.toUtf8();
}

} // namespace

QByteArray encodeWindowState(const WindowState &state)
{
    QJsonObject object{
        {u"primaryPath"_s, pathText(state.primaryPath)},
        {u"viewMode"_s, state.viewMode},
        {u"showsPreview"_s, state.showsPreview},
        {u"showsSidebar"_s, state.showsSidebar},
    };
    if (state.secondaryPath)
        object.insert(u"secondaryPath"_s, pathText(*state.secondaryPath));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<WindowState> decodeWindowState(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue primary = object.value(u"primaryPath"_s);
    const QJsonValue secondary = object.value(u"secondaryPath"_s);
    const QJsonValue viewMode = object.value(u"viewMode"_s);
    const QJsonValue showsPreview = object.value(u"showsPreview"_s);
    const QJsonValue showsSidebar = object.value(u"showsSidebar"_s);
    // Types are checked first because `toString` and `toBool` quietly give an empty text or false
    // for a wrong type. A missing member comes back as undefined and fails here too.
    if (!primary.isString() || !viewMode.isString() || !showsPreview.isBool()
        || !showsSidebar.isBool())
        return std::nullopt;
    // An optional member may be missing or null, but not of another type.
    if (!secondary.isUndefined() && !secondary.isNull() && !secondary.isString())
        return std::nullopt;

    WindowState state;
    state.primaryPath = pathFromText(primary.toString());
    // Missing and null both leave the second path unset, which means one pane.
    if (secondary.isString())
        state.secondaryPath = pathFromText(secondary.toString());
    state.viewMode = viewMode.toString();
    state.showsPreview = showsPreview.toBool();
    state.showsSidebar = showsSidebar.toBool();
    return state;
}

void saveWindowState(Settings &settings, const WindowState &state)
{
    settings.setValue(SettingsKey::savedWindowState, encodeWindowState(state));
}

std::optional<WindowState> loadWindowState(const Settings &settings)
{
    const std::optional<QByteArray> data = settings.dataValue(SettingsKey::savedWindowState);
    // Callers get the same answer for nothing saved as for data that does not decode.
    if (!data)
        return std::nullopt;
    return decodeWindowState(*data);
}

WindowState newWindowState(const Settings &settings, const std::optional<QUrl> &folder)
{
    const std::optional<WindowState> saved = loadWindowState(settings);
    WindowState state;
    // `secondaryPath` stays unset on both branches below, so a saved two-pane layout still gives a
    // one-pane window.
    state.primaryPath = localPathBytes(folder ? *folder : settings.folderForNewWindow());
    if (saved) {
        // A new window takes the look of the last one, never its folders.
        state.viewMode = saved->viewMode;
        state.showsPreview = saved->showsPreview;
        state.showsSidebar = saved->showsSidebar;
    } else {
        // The state holds the mode as text, so the default is converted to the same form a saved
        // one has.
        state.viewMode = viewModeRawValue(settings.readDefaultViewMode());
        state.showsPreview = true;
        state.showsSidebar = true;
    }
    return state;
}

std::optional<QUrl> existingFolderURL(const QString &path)
{
    // `isDir` follows symbolic links, so a link to a folder passes and the URL keeps the link's
    // own path.
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

} // namespace Vorel
