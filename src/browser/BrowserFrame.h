#pragma once

#include "guimodel/CommandChain.h"
#include "guimodel/CommandTable.h"
#include "widgets/FocusReturn.h"

#include <QList>
#include <QMainWindow>
#include <functional>

class QStackedWidget;
class QTabBar;

namespace Vorel {

class BrowserWindowController;
class Settings;

namespace SettingsKey {
// The frame's geometry, as QWidget::saveGeometry gives it.
inline constexpr QLatin1StringView browserWindow{"BrowserWindow"};
} // namespace SettingsKey

// One top-level window holding a group of browser pages as tabs. The tab bar shows
// only with two tabs or more, or when the user asks for it. Each page is one browser
// window as the rest of the program sees it: its own panes, undo stack and saved state.
class BrowserFrame final : public QMainWindow, public FocusHome
{
    Q_OBJECT
public:
    explicit BrowserFrame(Settings &settings);
    ~BrowserFrame() override;

    // Inserts `page` as a tab right after `after` (at the end when null) and shows it.
    void addPage(BrowserWindowController *page, BrowserWindowController *after = nullptr);
    // The page saves its state and goes; the frame closes with its last page.
    void closePage(BrowserWindowController *page);
    void setCurrentPage(BrowserWindowController *page);
    BrowserWindowController *currentPage() const;
    // A frame holds its windows as tabs; the one shown is the one acted on.
    void focusHome() override;
    QList<BrowserWindowController *> pages() const;
    QTabBar *tabBar() const { return m_tabBar; }

    // Stores the frame's geometry under "BrowserWindow".
    void saveGeometryState();
    // Centred on its screen, then the saved geometry when there is one, then cascaded
    // from `cascadeFrom` when given.
    void placeWindow(const BrowserFrame *cascadeFrom);

    // Run on every new frame; the application installs its main menu with it.
    static void setFrameSetup(std::function<void(BrowserFrame &)> setup);
    // The open frames, in opening order.
    static QList<BrowserFrame *> openFrames();

    // The window's own commands (close, minimise, zoom, tab bar, full screen, bring all
    // to front), asked after the page's in the menu's chain.
    const CommandTable &commands() const { return m_commands; }
    // The whole chain the frame's menus ask, the application's commands included: the
    // application sets it when it installs the menus; without it, the page's alone.
    void setCommandChain(std::function<CommandChain()> chain) { m_chain = std::move(chain); }
    CommandChain commandChain() const;

Q_SIGNALS:
    // Menus should validate their items again: the page in front, its pane, its
    // selection or a setting changed.
    void commandStateChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void currentTabChanged(int index);
    void updateTabBar();
    void updateTitle();
    int indexOf(const BrowserWindowController *page) const;
    void stepTab(int step);

    Settings &m_settings;
    QTabBar *m_tabBar;
    QStackedWidget *m_stack;
    bool m_tabBarForced = false;
    bool m_closing = false;
    CommandTable m_commands;
    std::function<CommandChain()> m_chain;
};

} // namespace Vorel
