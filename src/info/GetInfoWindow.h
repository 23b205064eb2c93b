#pragma once

#include "info/PreviewThumbnail.h"
#include "infomodel/GetInfoModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace Vorel {

class GetInfoView;
class ThumbnailCache;

// What the Get Info windows use of the rest of the application.
struct GetInfoServices
{
    GetInfoModel::Services model;
    ThumbnailCache *thumbnails = nullptr;
    // Renames the item in the background, showing any failure itself; `done` gets the
    // new URL, or none, on the main thread.
    using Renamed = std::function<void(const std::optional<QUrl> &renamed)>;
    std::function<void(const QUrl &item, const QString &name, QWidget *window, Renamed done)>
        rename;
    // Reveals and selects the items in a browser window.
    std::function<void(const QList<QUrl> &)> reveal;
    // Plays an animated image in the Preview section; without it the thumbnail shows.
    AnimationPlayerMaker animationPlayer;
};

// One Get Info window over one item. Every open window is kept in a registry keyed
// by the item's cleaned absolute path (links not resolved), so "a/./b" and "a/b"
// share a window, and removed from it when it closes.
class GetInfoWindow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxWindows = 10;

    static void setServices(const GetInfoServices &services);
    static const GetInfoServices &services();

    // Opens or brings forward the windows of the first ten items; an open window
    // reloads its item.
    static void showGetInfo(const QList<QUrl> &urls);
    static GetInfoWindow *windowFor(const QUrl &url);
    static QList<GetInfoWindow *> openWindows();
    static QByteArray registryKey(const QUrl &url);

    ~GetInfoWindow() override;

    GetInfoModel &model() { return *m_model; }
    GetInfoView &view() { return *m_view; }

    // Renames the item to the model's name, in the background. A new name replaces
    // this window with one on the new URL (none opens once the window has closed); a
    // refused one puts the current name back. `window` is this window while it is
    // open, none once it has gone.
    static void commitName(GetInfoModel &model, GetInfoWindow *window);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit GetInfoWindow(const QUrl &url);
    // Opens or brings forward the window of `url`; `activates`: it takes the keyboard.
    static void showWindow(const QUrl &url, bool activates);
    void place();
    void updateTitle();

    GetInfoModel *m_model;
    GetInfoView *m_view;
    QByteArray m_key;
    bool m_isClosing = false;
};

} // namespace Vorel
