#pragma once

#include "browser/NeighbourServices.h"
#include "model/Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace Vorel::Bench {

// What a pane needs to run in a benchmark: settings in a folder of their own
// (hidden files shown, so a listing counts every entry) and the basic services.
class BenchPaneServices
{
public:
    BenchPaneServices()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        m_settings = std::make_unique<Settings>(QStringLiteral("bench"));
        m_settings->registerDefaultSettings();
        m_settings->setShowHiddenFiles(true);
        m_shell = std::make_unique<BasicShellServices>(*m_settings);
        m_services.settings = m_settings.get();
        m_services.shell = m_shell.get();
        m_services.fileOperations = &m_operations;
        m_services.viewer = &m_viewer;
    }
    PaneServices &services() { return m_services; }
    Settings &settings() { return *m_settings; }

private:
    QTemporaryDir m_config;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    BasicFileOperations m_operations;
    BasicViewerServices m_viewer;
    PaneServices m_services;
};

} // namespace Vorel::Bench
