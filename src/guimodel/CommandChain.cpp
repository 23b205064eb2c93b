/*
 * Finds who answers a named command by walking a list of links from the front, then validates or
 * runs it there. Validating and running both go through `find`, so an item's state and its command
 * settle on the same link. `inContext` and `runsThrough` stamp only links already present, so they
 * must follow the appends they are meant to cover.
 */
#include "guimodel/CommandChain.h"

#include "guimodel/CommandResponder.h"
#include "guimodel/CommandTable.h"

#include <QAction>

namespace Vorel {

CommandChain &CommandChain::append(CommandResponder &responder)
{
    m_links.append(Link{&responder, nullptr, {}, {}, {}, {}});
    return *this;
}

CommandChain &CommandChain::append(const CommandTable &table, Condition acts, Condition answers)
{
    m_links.append(Link{nullptr, &table, std::move(acts), std::move(answers), {}, {}});
    return *this;
}

CommandChain &CommandChain::append(const CommandChain &chain)
{
    // Copies the links with their conditions, contexts and gates; later changes to `chain` do not
    // reach this one.
    m_links.append(chain.m_links);
    return *this;
}

CommandChain &CommandChain::inContext(const ContextOf &context)
{
    for (Link &link : m_links) {
        // Responder links are skipped because `applies` reads `table` whenever a context is set. A
        // second call replaces the first context.
        if (link.table)
            link.context = context;
    }
    return *this;
}

CommandChain &CommandChain::runsThrough(const Gate &gate)
{
    for (Link &link : m_links) {
        // The first gate stays, so links taken over from a chain with its own gate keep it.
        if (!link.gate)
            link.gate = gate;
    }
    return *this;
}

bool CommandChain::applies(const Link &link, const QString &name)
{
    return !link.context || link.table->appliesIn(name, link.context());
}

bool CommandChain::answers(const Link &link, const QString &name)
{
    if (link.responder)
        return link.responder->respondsTo(name);
    return link.table->contains(name) && (!link.answers || link.answers());
}

const CommandChain::Link *CommandChain::find(const QString &name) const
{
    for (const Link &link : m_links) {
        // The pointer returned leads into `m_links` and holds only until the list changes.
        if (answers(link, name))
            return &link;
    }
    return nullptr;
}

bool CommandChain::respondsTo(const QString &name) const { return find(name) != nullptr; }

bool CommandChain::validate(QAction &item) const
{
    const Link *link = find(item.objectName());
    if (!link) {
        item.setEnabled(false);
        return false;
    }
    item.setEnabled(true);
    if (link->responder)
        link->responder->validate(item);
    else if ((link->acts && !link->acts()) || !applies(*link, item.objectName()))
        item.setEnabled(false);
    else
        link->table->validate(item);
    return true;
}

bool CommandChain::perform(const QString &name, const QVariant &argument) const
{
    const Link *link = find(name);
    if (!link)
        return false;
    // Asked now, whereas `acts` is asked inside `run`: a command whose `acts` is false still
    // returns true, though it does nothing.
    if (!link->responder && !applies(*link, name))
        return false; // off where the window stands: as if nobody answered
    // By value: the chain is often made for one question and gone when a gate runs it.
    auto run = [responder = link->responder, table = link->table, acts = link->acts, name,
                argument] {
        if (responder)
            responder->perform(name, argument);
        else if (!acts || acts())
            table->perform(name, argument);
    };
    if (link->gate)
        link->gate(std::move(run));
    else
        run();
    return true;
}

bool CommandChain::fillMenu(const QString &name, QMenu &menu) const
{
    for (const Link &link : m_links) {
        if (link.responder ? link.responder->fillMenu(name, menu)
                           : (!link.acts || link.acts()) && link.table->fillMenu(name, menu))
            return true;
    }
    return false;
}

int CommandChain::answerCount(const QString &name) const
{
    int count = 0;
    for (const Link &link : m_links) {
        if (!answers(link, name))
            continue;
        // One responder and a table with two rows for `name` give 3.
        count += link.responder ? 1 : link.table->rowCount(name);
    }
    return count;
}

} // namespace Vorel
