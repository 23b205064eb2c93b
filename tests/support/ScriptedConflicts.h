#pragma once

#include "operations/TransferPlan.h"

#include <QList>
#include <optional>

namespace Vorel::Test {

// Answers clashes from a script, as the user would: each clash takes the next answer,
// and an empty script says Stop. `always` answers every clash the same. Every clash
// asked is kept, in order.
class ScriptedResolver final : public ConflictResolver
{
public:
    ScriptedResolver() = default;
    explicit ScriptedResolver(QList<ConflictAnswer> script)
        : answers(std::move(script))
    {
    }

    static ScriptedResolver always(ConflictResolution resolution, bool applyToAll = false)
    {
        ScriptedResolver resolver;
        resolver.m_always = ConflictAnswer{resolution, applyToAll};
        return resolver;
    }

    ConflictAnswer ask(const TransferPlan::Conflict &conflict) override
    {
        asked.append(conflict);
        if (m_always)
            return *m_always;
        return answers.isEmpty() ? ConflictAnswer{} : answers.takeFirst();
    }

    QList<ConflictAnswer> answers;
    QList<TransferPlan::Conflict> asked;

private:
    std::optional<ConflictAnswer> m_always;
};

} // namespace Vorel::Test
