#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <atomic>
#include <optional>
#include <variant>

namespace Vorel {

// One rule of a batch rename, applied to an item's name (without its extension
// unless the batch includes it).
struct RenameRule
{
    enum class LetterCase
    {
        Lower,
        Upper,
        Title
    };

    // Every occurrence of `find` becomes `with`; as a regular expression, `with` is a
    // template where "$0".."$9" stand for the match and its groups and a backslash
    // takes the next character as it is.
    struct Replace
    {
        QString find;
        QString with;
        bool regex = false;
        bool caseSensitive = false;
        friend bool operator==(const Replace &, const Replace &) = default;
    };
    struct Add
    {
        QString text;
        bool atStart = false;
        friend bool operator==(const Add &, const Add &) = default;
    };
    // The item at index i gets start + i × step, zero-padded to `digits` characters.
    struct Number
    {
        qint64 start = 1;
        qint64 step = 1;
        qint64 digits = 2;
        bool atStart = false;
        QString separator = QStringLiteral(" ");
        friend bool operator==(const Number &, const Number &) = default;
    };
    struct ChangeCase
    {
        LetterCase letterCase = LetterCase::Lower;
        friend bool operator==(const ChangeCase &, const ChangeCase &) = default;
    };
    struct SetName
    {
        QString base;
        friend bool operator==(const SetName &, const SetName &) = default;
    };

    std::variant<Replace, Add, Number, ChangeCase, SetName> value;
    friend bool operator==(const RenameRule &, const RenameRule &) = default;
};

// "lowercase", "UPPERCASE", "Title Case": the raw value is also the text shown.
QString letterCaseRawValue(RenameRule::LetterCase letterCase);
std::optional<RenameRule::LetterCase> letterCaseFromRawValue(const QString &rawValue);

// The rules of a batch and whether they see the extension.
struct BatchRenamer
{
    struct Preview
    {
        QUrl original;
        QString newName;         // for showing; undecodable bytes show as U+FFFD
        QByteArray newNameBytes; // the name the item gets, byte for byte
        bool changesName = false;
        std::optional<QString> problem; // none: the rename can go ahead
    };

    QList<RenameRule> rules;
    bool includeExtension = false;

    // One preview per URL, in order. Reads nothing but whether an item exists at each
    // changed name, so it may run off the main thread; when `cancelled` becomes true it
    // returns early with an incomplete list.
    QList<Preview> computeRenamePreviews(const QList<QUrl> &urls,
                                         const std::atomic_bool *cancelled = nullptr) const;
};

// The problem texts, in the order they are tested.
QString nameIsEmptyProblem();        // "Name is empty"
QString forbiddenCharacterProblem(); // "Names can’t contain / or :"
QString sameNameProblem();           // "Same name as another item"
QString nameExistsProblem();         // "An item with this name already exists"
QString numberTooLargeProblem();     // "Number is too large"
QString cannotEditNameProblem();     // "This name can’t be edited here."

} // namespace Vorel
