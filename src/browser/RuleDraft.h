#pragma once

#include "operations/BatchRenamer.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace Vorel {

// One rule as the batch-rename sheet edits it. One record holds the fields of every
// kind, so switching a row to another kind keeps what was typed for the others.
struct RuleDraft
{
    // In the order both kind menus list them.
    enum class Kind
    {
        Replace,
        Add,
        Number,
        ChangeCase,
        SetName
    };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::Replace;
    QString find;
    QString replacement;
    bool regex = false;
    bool caseSensitive = false;
    QString text;         // Add Text and New Name
    bool atStart = false; // Add Text and Number
    qint64 start = 1;
    qint64 step = 1; // no control: every number counts in steps of one
    qint64 digits = 2;
    QString separator = QStringLiteral(" ");
    RenameRule::LetterCase letterCase = RenameRule::LetterCase::Lower;

    RenameRule rule() const;
};

// "Replace Text", "Add Text", "Number", "Change Case", "New Name": the raw value is
// also the text shown.
QString ruleDraftKindRawValue(RuleDraft::Kind kind);
inline constexpr RuleDraft::Kind allRuleDraftKinds[] = {
    RuleDraft::Kind::Replace, RuleDraft::Kind::Add, RuleDraft::Kind::Number,
    RuleDraft::Kind::ChangeCase, RuleDraft::Kind::SetName};

} // namespace Vorel
