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
    if (isEnabled)
        validate = [isEnabled = std::move(isEnabled)](QAction &item) {
            item.setEnabled(isEnabled());
        };
    m_commands.insert(name, Command{std::move(run), std::move(validate)});
    return *this;
}

CommandTable &CommandTable::addValidated(const QString &name, Run run, Validate validate)
{
    m_commands.insert(
        name, Command{[run = std::move(run)](const QVariant &) { run(); }, std::move(validate)});
    return *this;
}

CommandTable &
CommandTable::addValidatedWithArgument(const QString &name, RunWith run, Validate validate)
{
    m_commands.insert(name, Command{std::move(run), std::move(validate)});
    return *this;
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
    found->run(argument);
    return true;
}

} // namespace Vorel
