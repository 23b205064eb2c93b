/*
 * Turns an edited draft into the rule the renamer takes, picking just the fields its kind uses,
 * and gives each kind its menu text.
 */
#include "browser/RuleDraft.h"

namespace Vorel {

RenameRule RuleDraft::rule() const
{
    switch (kind) {
    case Kind::Replace:
        return {RenameRule::Replace{find, replacement, regex, caseSensitive}};
    case Kind::Add:
        return {RenameRule::Add{text, atStart}};
    case Kind::Number:
        return {RenameRule::Number{start, step, digits, atStart, separator}};
    case Kind::ChangeCase:
        return {RenameRule::ChangeCase{letterCase}};
    case Kind::SetName:
        return {RenameRule::SetName{text}};
    }
    // Reached only when kind holds a value outside the enum, such as from a bad cast; a default
    // Replace rule then stands in.
    return {RenameRule::Replace{}};
}

QString ruleDraftKindRawValue(RuleDraft::Kind kind)
{
    switch (kind) {
    case RuleDraft::Kind::Replace:
        return QStringLiteral("Replace Text");
    case RuleDraft::Kind::Add:
        return QStringLiteral("Add Text");
    case RuleDraft::Kind::Number:
        return QStringLiteral("Number");
    case RuleDraft::Kind::ChangeCase:
        return QStringLiteral("Change Case");
    case RuleDraft::Kind::SetName:
        return QStringLiteral("New Name");
    }
    return {};
}

} // namespace Vorel
