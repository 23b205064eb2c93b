#pragma once

#include "guimodel/CommandTable.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

class QAction;
class QMenu;

namespace Vorel {

class CommandResponder;

// Who answers a window's commands, in the order asked: what has the focus first, then
// the window's parts, the window, and the application last. Each link is a responder
// or a command table; the first link that answers a command takes it, to validate its
// item as well as to run it, so a command answered twice is shadowed and one answered
// nowhere shows disabled. A chain holds its links by address: whoever builds it keeps
// them alive for as long as it is used (windows keep their own; a menu builds the
// whole chain afresh each time it asks).
class CommandChain final
{
public:
    using Condition = std::function<bool()>;

    CommandChain &append(CommandResponder &responder);
    // `acts`: while false, the table's commands stay answered here but their items show
    // disabled and running them does nothing (a window with no active pane).
    // `answers`: while false, the table answers nothing and the chain asks on (text
    // commands only while a text field has the focus).
    CommandChain &append(const CommandTable &table, Condition acts = {}, Condition answers = {});
    // The links of `chain`, after those already here.
    CommandChain &append(const CommandChain &chain);
    // The tables linked so far act only on the commands whose rows apply where `context`
    // says the window stands (CommandTable::appliesIn); the rest stay answered there but
    // show disabled, and running them does nothing.
    using ContextOf = std::function<CommandTable::Context()>;
    CommandChain &inContext(const ContextOf &context);
    // The commands of the links so far that have no gate yet run through `gate`, which
    // runs them at once or once the window is ready for them (a rename under way has
    // ended, so that they take the item under its new name). Whether a command applies
    // is asked when it is asked for; the command reads its targets when it runs.
    using Gate = std::function<void(std::function<void()> run)>;
    CommandChain &runsThrough(const Gate &gate);

    bool isEmpty() const { return m_links.isEmpty(); }
    // Whether some link answers `name`, enabled or not.
    bool respondsTo(const QString &name) const;
    // Enables, titles and checks `item` as the link answering the command named by its
    // object name says; disables it and returns false when no link answers it.
    bool validate(QAction &item) const;
    // Runs the command in the first link that answers it; false when none does.
    bool perform(const QString &name, const QVariant &argument = {}) const;
    // Fills a submenu whose items depend on the window ("openWith") in the first link
    // that fills it; false when none does.
    bool fillMenu(const QString &name, QMenu &menu) const;
    // How many links answer `name` now, a table once for each row under that name. A
    // sound chain gives 0 or 1; more means a command shadowed by another.
    int answerCount(const QString &name) const;

private:
    struct Link
    {
        CommandResponder *responder = nullptr;
        const CommandTable *table = nullptr;
        Condition acts;
        Condition answers;
        ContextOf context;
        Gate gate;
    };
    // Whether a table link's command applies where its window stands now.
    static bool applies(const Link &link, const QString &name);
    static bool answers(const Link &link, const QString &name);
    const Link *find(const QString &name) const;

    QList<Link> m_links;
};

} // namespace Vorel
