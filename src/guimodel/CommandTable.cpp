/*
 * Keeps commands and submenu fillers in two hashes by name and answers for them. The ways of
 * adding a command all end in insert(), where a callback arrives already in the form that takes an
 * argument, so perform() has one kind of function to run. Lookups return false for an unknown
 * name, which lets a caller go on to the next table.
 */
#include "guimodel/CommandTable.h"

#include <QAction>

namespace Vorel {

CommandTable &CommandTable::add(const QString &name, Run run, IsEnabled isEnabled)
{
    return addWithArgument(
        name, [run = std::move(run)](const QVariant &) { run(); }, std::move(isEnabled));
}

CommandTable &CommandTable::addWithArgument(const QString &name, RunWith run, IsEnabled isEnabled)
{
    Validate validate;
    // With no `isEnabled` the validator stays empty, and validate() then leaves the item as it
    // arrived.
    if (isEnabled)
        validate = [isEnabled = std::move(isEnabled)](QAction &item) {
            item.setEnabled(isEnabled());
        };
    insert(name, std::move(run), std::move(validate));
    return *this;
}

CommandTable &CommandTable::addValidated(const QString &name, Run run, Validate validate)
{
    insert(
        name, [run = std::move(run)](const QVariant &) { run(); }, std::move(validate));
    return *this;
}

CommandTable &
CommandTable::addValidatedWithArgument(const QString &name, RunWith run, Validate validate)
{
    insert(name, std::move(run), std::move(validate));
    return *this;
}

CommandTable &CommandTable::addMenu(const QString &name, Fill fill)
{
    m_menus.insert(name, std::move(fill));
    return *this;
}

void CommandTable::insert(const QString &name, RunWith run, Validate validate)
{
    // A name added twice keeps only the later row, with its contexts back at Folder; the name is
    // noted so that rowCount() gives 2.
    if (m_commands.contains(name))
        m_replaced.append(name);
    m_commands.insert(name, Command{std::move(run), std::move(validate)});
    m_last = name;
}

CommandTable &CommandTable::appliesIn(Contexts contexts)
{
    // Works on the row insert() stored last, so it has to be called before the next command is
    // added; addMenu() leaves m_last alone.
    Q_ASSERT(m_commands.contains(m_last));
    m_commands[m_last].contexts = contexts;
    return *this;
}

bool CommandTable::appliesIn(const QString &name, Context context) const
{
    const auto found = m_commands.constFind(name);
    return found != m_commands.cend() && found->contexts.testFlag(context);
}

int CommandTable::rowCount(const QString &name) const
{
    return m_commands.contains(name) ? 1 + int(m_replaced.count(name)) : 0;
}

bool CommandTable::validate(QAction &item) const
{
    const auto found = m_commands.constFind(item.objectName());
    if (found == m_commands.cend())
        return false;
    if (found->validate)
        found->validate(item);
    return true;
}

bool CommandTable::perform(const QString &name, const QVariant &argument) const
{
    const auto found = m_commands.constFind(name);
    if (found == m_commands.cend())
        return false;
    // Neither the validator nor the contexts are consulted here; a caller that wants them honoured
    // asks first.
    found->run(argument);
    return true;
}

} // namespace Vorel

namespace Vorel {

bool CommandTable::fillMenu(const QString &name, QMenu &menu) const
{
    const auto found = m_menus.constFind(name);
    if (found == m_menus.cend())
        return false;
    (*found)(menu);
    return true;
}

} // namespace Vorel
