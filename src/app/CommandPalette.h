#pragma once

#include "guimodel/CommandResponder.h"

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;

namespace Vorel {

class BrowserFrame;
class Settings;

// How well a typed query matches a title, higher is better; none when some query
// character is not found. Case and whitespace in the query do not count; characters are
// what the user sees as one (a base letter with its accents), compared canonically.
std::optional<int> paletteMatchScore(const QString &query, const QString &title);

// A search field over a list: typing a few letters finds a place (favourites, recent
// folders, the Go menu's places, mounted volumes) or an enabled command of the window's
// menu, and Return runs it. An overlay inside its browser window, since a client may
// not place its own windows on every desktop; one per window, made on first use.
class CommandPalette final : public QFrame
{
    Q_OBJECT
public:
    struct Entry
    {
        enum class Kind
        {
            Place,
            Command,
        };
        Kind kind = Kind::Command;
        QString title;
        QString detail;
        QIcon image;
        std::function<void()> run;
        QByteArray folderKey; // a place's clean local path
    };

    // Collects the entries afresh and shows the palette over `frame`, with an empty
    // field holding the keyboard focus.
    static CommandPalette &showOver(BrowserFrame &frame, Settings &settings);

    // The rows shown now, in order.
    const QList<Entry> &shownEntries() const { return m_shown; }
    int selectedRow() const;
    QLineEdit *field() const { return m_field; }

    // The menu's enabled commands under `menuBar`, after it validated them.
    static QList<Entry> menuCommandEntries(const QMenuBar &menuBar);

Q_SIGNALS:
    // Whether a typed path exists has been looked up, and the list follows the answer.
    void pathLookedUp();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CommandPalette(BrowserFrame &frame, Settings &settings);
    QList<Entry> placeEntries();
    void collectEntries();
    void filterEntries();
    void moveSelection(int step);
    void runSelectedEntry();
    void place();
    void dismiss();
    void pathChecked(const QString &query, const QString &path, int kind);
    void checkRecentFolders();
    void dropVanishedFolders(const QSet<QByteArray> &gone);

    BrowserFrame &m_frame;
    Settings &m_settings;
    QLineEdit *m_field;
    QListWidget *m_list;
    QList<Entry> m_all;
    QList<Entry> m_shown;
    // The last typed path looked at off the main thread, and what is there: 0 nothing,
    // 1 a folder, 2 another kind of file.
    QString m_checkedQuery;
    QString m_checkedPath;
    int m_checkedKind = 0;
    quint64 m_checkGeneration = 0;
    // The entries that only the recent folders list, by path: the ones that may vanish.
    QSet<QByteArray> m_recentOnly;
    quint64 m_recentGeneration = 0;
    QPointer<QWidget> m_focusBefore;
};

// Answers Quick Open ("quickOpen") for one browser window.
class QuickOpenCommand final : public CommandResponder
{
public:
    QuickOpenCommand(BrowserFrame &frame, Settings &settings);
    bool respondsTo(const QString &action) const override;
    void perform(const QString &action, const QVariant &argument) override;

private:
    QPointer<BrowserFrame> m_frame;
    Settings &m_settings;
};

} // namespace Vorel
