#pragma once

#include <QFlags>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QAction;
class QMenu;

namespace Vorel {

// The commands one responder answers, by action name ("newFolder"): what each runs
// and when its menu item is enabled. A responder keeps one of these in place of a set
// of names beside a chain of comparisons, so a command is named in one place.
class CommandTable final
{
public:
    using Run = std::function<void()>;
    using RunWith = std::function<void(const QVariant &argument)>;
    using IsEnabled = std::function<bool()>;
    // For items whose title or check mark follows the state too ("Paste" or "Move
    // Items Here"); the item arrives enabled, unchecked and with its original title.
    using Validate = std::function<void(QAction &item)>;

    // A command that is always enabled unless `isEnabled` says otherwise.
    CommandTable &add(const QString &name, Run run, IsEnabled isEnabled = {});
    // The same for a command that takes its item's argument (a place, a sort key).
    CommandTable &addWithArgument(const QString &name, RunWith run, IsEnabled isEnabled = {});
    // A command whose item is set up by `validate`.
    CommandTable &addValidated(const QString &name, Run run, Validate validate);
    // The same for a command that takes its item's argument (a tag to check).
    CommandTable &addValidatedWithArgument(const QString &name, RunWith run, Validate validate);

    // What the window's active pane shows when a command is asked for. A command applies
    // to a folder (a search or a smart view included) unless its row says more: a new
    // command stays off wherever nobody has said it belongs.
    enum class Context : unsigned
    {
        Folder = 0x1,
        Trash = 0x2, // the Trash place, standing in front of the pane's folder
    };
    Q_DECLARE_FLAGS(Contexts, Context)
    static constexpr Contexts folderAndTrash() { return Contexts(Context::Folder) | Context::Trash; }
    // The row added last applies in `contexts`.
    CommandTable &appliesIn(Contexts contexts);
    // Whether the row `name` applies in `context`; false when there is no such row.
    bool appliesIn(const QString &name, Context context) const;

    // A submenu whose items depend on the state ("openWith": the applications for the
    // selection), filled by `fill` just before it opens.
    using Fill = std::function<void(QMenu &menu)>;
    CommandTable &addMenu(const QString &name, Fill fill);

    bool contains(const QString &name) const { return m_commands.contains(name); }
    // How many rows were added under `name`: a later row replaces an earlier one, so
    // anything but 0 or 1 is a mistake a test should catch.
    int rowCount(const QString &name) const;
    QStringList names() const { return m_commands.keys(); }
    // Sets up `item` for the command named by its object name; false when there is none.
    bool validate(QAction &item) const;
    // Runs the command `name`; false when there is none.
    bool perform(const QString &name, const QVariant &argument = {}) const;
    // Fills the submenu `name`; false when this table does not fill it.
    bool fillMenu(const QString &name, QMenu &menu) const;

private:
    void insert(const QString &name, RunWith run, Validate validate);

    struct Command
    {
        RunWith run;
        Validate validate; // none: always enabled
        Contexts contexts = Context::Folder;
    };
    QHash<QString, Command> m_commands;
    QString m_last; // the row appliesIn() describes
    QHash<QString, Fill> m_menus;
    QStringList m_replaced; // a name once for each row that replaced another
};

} // namespace Vorel

// Outside the namespace: declared inside, it would hide Qt's own operator| for keys there.
Q_DECLARE_OPERATORS_FOR_FLAGS(Vorel::CommandTable::Contexts)
