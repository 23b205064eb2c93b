#pragma once

#include "desktop/Applications.h"
#include "platform/ApplicationIndex.h"

#include <memory>

namespace Vorel {

// Applications after the freedesktop desktop-entry and MIME-apps rules: entries in
// $XDG_DATA_HOME/applications and each $XDG_DATA_DIRS/applications (subfolders give
// IDs joined by '-', the first folder that has an ID wins), and the mimeapps.list
// files of $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS and the data folders, each preceded by
// its $desktop-mimeapps.list for every desktop in $XDG_CURRENT_DESKTOP.
class XdgApplications final : public Applications
{
public:
    // With an index, lookups answer from it and never read the entries; without,
    // each call reads them afresh.
    explicit XdgApplications(std::shared_ptr<const ApplicationIndex> index = {});

    std::optional<DesktopEntry> application(const QString &desktopId) const override;
    QList<DesktopEntry> installedApplications() const override;
    QList<DesktopEntry> applicationsForMimeType(const QString &mimeType,
                                                bool withAncestors = true) const override;
    QList<DesktopEntry> applicationsForFile(const QUrl &url) const override;
    std::optional<DesktopEntry> defaultApplication(const QString &mimeType) const override;
    std::optional<DesktopEntry> defaultApplicationForFile(const QUrl &url) const override;
    std::optional<DesktopEntry> chosenDefaultApplication(const QString &mimeType) const override;
    Result<void> setDefaultApplication(const QString &mimeType, const QString &desktopId) override;
    Result<void> removeDefaultApplication(const QString &mimeType,
                                          const QString &desktopId) override;
    Result<void> launch(const DesktopEntry &app,
                        const QList<QUrl> &urls,
                        const LaunchOptions &options = {}) override;
    Result<void> launchProgram(const QString &path,
                               const QList<QUrl> &urls,
                               const LaunchOptions &options = {}) override;
    Result<void> openWithDefaultApplications(const QList<QUrl> &urls,
                                             const LaunchOptions &options = {}) override;
    void revealItems(const QList<QUrl> &urls) override;

    // The file settings are written to: $XDG_CONFIG_HOME/mimeapps.list.
    static QString userMimeAppsPath();

private:
    std::shared_ptr<const ApplicationIndex> index() const;

    std::shared_ptr<const ApplicationIndex> m_index;
};

} // namespace Vorel
