#include "operations/BatchRenamer.h"

#include "model/FreeNames.h"
#include "model/Parallel.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <limits>
#include <sys/stat.h>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::BatchRenamer", text); }

// A name that is not valid UTF-8 is carried as text with each stray byte b held
// as the lone surrogate U+DC00 + b, which no valid name can produce, so turning it
// back into bytes gives the original bytes exactly. Rules that leave those
// characters in place keep the bytes; the regular-expression engine refuses such
// text (no match) and the upper-case mapping would destroy them, so the code below
// maps case around them.
constexpr char16_t escapeBase = 0xDC00;

// The low half of a surrogate pair is a character of a valid name, not a stray byte.
bool isEscapeAt(const QString &text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    return c >= 0xDC80 && c <= 0xDCFF && !(i > 0 && text.at(i - 1).isHighSurrogate());
}

QString decodeName(const QByteArray &bytes, bool textSafe)
{
    if (textSafe)
        return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t codePoint = 0;
        const int length = utf8SequenceAt(bytes, i, codePoint);
        if (length == 0) {
            text.append(QChar(char16_t(escapeBase + static_cast<unsigned char>(bytes.at(i)))));
            ++i;
        } else {
            text.append(QString::fromUtf8(bytes.constData() + i, length));
            i += length;
        }
    }
    return text;
}

QByteArray encodeName(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isEscapeAt(text, i))
            continue;
        bytes += QStringView(text).mid(runStart, i - runStart).toUtf8();
        bytes += char(text.at(i).unicode() - escapeBase);
        runStart = i + 1;
    }
    bytes += QStringView(text).mid(runStart).toUtf8();
    return bytes;
}

// Text the user typed for a name shown with escapes, as the rules see such a name:
// "\xE9" (80 to FF, as the name shows its stray bytes) is that stray byte again and
// "\\" one backslash, as the rename editor reads them; the rest as typed.
QString escapesFromShownText(const QString &typed)
{
    QString text;
    text.reserve(typed.size());
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed.at(i);
        if (c == u'\\' && i + 1 < typed.size() && typed.at(i + 1) == u'\\') {
            text.append(c);
            ++i;
            continue;
        }
        if (c == u'\\' && i + 3 < typed.size() && typed.at(i + 1) == u'x') {
            const int high = hexDigitValue(typed.at(i + 2));
            const int low = hexDigitValue(typed.at(i + 3));
            // Only bytes the display escapes: "\x2F" stays text, never a slash.
            if (high >= 8 && low >= 0) {
                text.append(QChar(char16_t(escapeBase + high * 16 + low)));
                i += 3;
                continue;
            }
        }
        text.append(c);
    }
    return text;
}

// The rules as they apply to a name shown with escapes: their typed texts read as
// shown text. A regular expression keeps its own meaning of backslashes.
QList<RenameRule> rulesForShownEscapes(QList<RenameRule> rules)
{
    for (RenameRule &rule : rules) {
        if (auto *replace = std::get_if<RenameRule::Replace>(&rule.value)) {
            if (!replace->regex) {
                replace->find = escapesFromShownText(replace->find);
                replace->with = escapesFromShownText(replace->with);
            }
        } else if (auto *add = std::get_if<RenameRule::Add>(&rule.value)) {
            add->text = escapesFromShownText(add->text);
        } else if (auto *number = std::get_if<RenameRule::Number>(&rule.value)) {
            number->separator = escapesFromShownText(number->separator);
        } else if (auto *setName = std::get_if<RenameRule::SetName>(&rule.value)) {
            setName->base = escapesFromShownText(setName->base);
        }
    }
    return rules;
}

// Applies `map` to the text between stray bytes and keeps those as they are.
template <typename Map> QString mapAroundEscapes(const QString &text, Map map)
{
    QString out;
    out.reserve(text.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isEscapeAt(text, i))
            continue;
        out += map(text.mid(runStart, i - runStart));
        if (i < text.size())
            out.append(text.at(i));
        runStart = i + 1;
    }
    return out;
}

// A word begins after white space; its first character goes to upper case and the
// rest to lower case.
QString titleCase(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool atWordStart = true;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                ? 2
                : 1;
        const bool isStrayByte = isEscapeAt(text, i);
        const QString piece = text.mid(i, length);
        i += length;
        if (isStrayByte) {
            out += piece;
            atWordStart = false;
        } else if (QChar::isSpace(piece.toUcs4().value(0))) {
            out += piece;
            atWordStart = true;
        } else {
            out += atWordStart ? piece.toUpper() : piece.toLower();
            atWordStart = false;
        }
    }
    return out;
}

// The number written in decimal, zero-padded after the sign ("-05" for width 3).
QString formatNumber(qint64 value, qint64 digits)
{
    // A name holds at most 255 bytes; a wider field could only fail later.
    const qsizetype width = std::clamp<qint64>(digits, 1, 255);
    const bool negative = value < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    QString text = QString::number(magnitude);
    const qsizetype padding = width - text.size() - (negative ? 1 : 0);
    if (padding > 0)
        text.prepend(QString(padding, u'0'));
    if (negative)
        text.prepend(u'-');
    return text;
}

// A replacement template split once: literal text and group numbers.
struct TemplatePart
{
    QString literal;
    int group = -1; // -1: the literal
};

QList<TemplatePart> parseTemplate(const QString &replacement)
{
    QList<TemplatePart> parts;
    QString literal;
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement.at(i);
        if (c == u'\\' && i + 1 < replacement.size()) {
            literal.append(replacement.at(++i));
        } else if (c == u'$' && i + 1 < replacement.size() && replacement.at(i + 1).isDigit()
                   && replacement.at(i + 1).unicode() < 0x80) {
            if (!literal.isEmpty())
                parts.append({literal, -1});
            literal.clear();
            parts.append({QString(), replacement.at(++i).unicode() - u'0'});
        } else {
            literal.append(c);
        }
    }
    if (!literal.isEmpty())
        parts.append({literal, -1});
    return parts;
}

// A rule made ready for many names. Each worker compiles its own, since a compiled
// expression shares its matching state among its copies.
struct PreparedRule
{
    const RenameRule *rule;
    std::optional<QRegularExpression> expression; // a Replace rule that compiled
    QList<TemplatePart> replacement;
};

QList<PreparedRule> prepareRules(const QList<RenameRule> &rules)
{
    QList<PreparedRule> prepared;
    for (const RenameRule &rule : rules) {
        PreparedRule p{&rule, std::nullopt, {}};
        if (const auto *replace = std::get_if<RenameRule::Replace>(&rule.value);
            replace && replace->regex && !replace->find.isEmpty()) {
            // ICU's \w and \d know every script; PCRE2's only ASCII unless asked.
            QRegularExpression::PatternOptions options =
                QRegularExpression::UseUnicodePropertiesOption;
            if (!replace->caseSensitive)
                options |= QRegularExpression::CaseInsensitiveOption;
            QRegularExpression expression(replace->find, options);
            if (expression.isValid())
                p.expression = expression;
            p.replacement = parseTemplate(replace->with);
        }
        prepared.append(std::move(p));
    }
    return prepared;
}

QString replaceMatches(const QString &text,
                       const QRegularExpression &expression,
                       const QList<TemplatePart> &replacement)
{
    auto matches = expression.globalMatch(text);
    if (!matches.hasNext())
        return text;
    QString out;
    qsizetype last = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        for (const TemplatePart &part : replacement)
            out += part.group < 0 ? part.literal : match.captured(part.group);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// Applies one rule to the base of the item at `index`. False when its number does not
// fit in 64 bits.
bool applyRule(const PreparedRule &prepared, QString &base, qint64 index)
{
    const RenameRule &rule = *prepared.rule;
    if (const auto *replace = std::get_if<RenameRule::Replace>(&rule.value)) {
        if (replace->find.isEmpty())
            return true;
        if (!replace->regex)
            base.replace(replace->find, replace->with,
                         replace->caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        else if (prepared.expression) // a pattern that does not compile changes nothing
            base = replaceMatches(base, *prepared.expression, prepared.replacement);
    } else if (const auto *add = std::get_if<RenameRule::Add>(&rule.value)) {
        base = add->atStart ? add->text + base : base + add->text;
    } else if (const auto *number = std::get_if<RenameRule::Number>(&rule.value)) {
        qint64 offset = 0;
        qint64 value = 0;
        if (__builtin_mul_overflow(index, number->step, &offset)
            || __builtin_add_overflow(number->start, offset, &value))
            return false;
        const QString text = formatNumber(value, number->digits);
        base = number->atStart ? text + number->separator + base : base + number->separator + text;
    } else if (const auto *change = std::get_if<RenameRule::ChangeCase>(&rule.value)) {
        switch (change->letterCase) {
        case RenameRule::LetterCase::Lower:
            base = mapAroundEscapes(base, [](const QString &run) { return run.toLower(); });
            break;
        case RenameRule::LetterCase::Upper:
            base = mapAroundEscapes(base, [](const QString &run) { return run.toUpper(); });
            break;
        case RenameRule::LetterCase::Title:
            base = titleCase(base);
            break;
        }
    } else if (const auto *setName = std::get_if<RenameRule::SetName>(&rule.value)) {
        base = setName->base;
    }
    return true;
}

// What the rules made of one item, before the batch is looked at as a whole.
struct Candidate
{
    QByteArray path; // the item's path bytes, without a trailing slash
    qsizetype nameStart = 0;
    QString oldText; // the old name as text (stray bytes escaped)
    QString newText; // the new name as text (stray bytes escaped)
    QString key;     // the new name's comparison key
    bool overflowed = false;
    bool isTextSafe = true; // the old name is valid UTF-8
    bool lostBytes = false;
};

bool isBlank(const QString &name)
{
    for (QChar c : name) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

bool hasForbiddenCharacter(const QString &name)
{
    // A NUL would cut the name short in every system call.
    return name.contains(u'/') || name.contains(u':') || name.contains(QChar(0));
}

} // namespace

QString letterCaseRawValue(RenameRule::LetterCase letterCase)
{
    switch (letterCase) {
    case RenameRule::LetterCase::Lower:
        return QStringLiteral("lowercase");
    case RenameRule::LetterCase::Upper:
        return QStringLiteral("UPPERCASE");
    case RenameRule::LetterCase::Title:
        return QStringLiteral("Title Case");
    }
    return {};
}

std::optional<RenameRule::LetterCase> letterCaseFromRawValue(const QString &rawValue)
{
    for (auto letterCase : {RenameRule::LetterCase::Lower, RenameRule::LetterCase::Upper,
                            RenameRule::LetterCase::Title}) {
        if (letterCaseRawValue(letterCase) == rawValue)
            return letterCase;
    }
    return std::nullopt;
}

QString nameIsEmptyProblem() { return tr("Name is empty"); }
QString forbiddenCharacterProblem() { return tr("Names can’t contain / or :"); }
QString sameNameProblem() { return tr("Same name as another item"); }
QString nameExistsProblem() { return tr("An item with this name already exists"); }
QString numberTooLargeProblem() { return tr("Number is too large"); }
QString cannotEditNameProblem() { return tr("This name can’t be edited here."); }

QList<BatchRenamer::Preview>
BatchRenamer::computeRenamePreviews(const QList<QUrl> &urls,
                                    const std::atomic_bool *cancelled) const
{
    const auto isCancelled = [cancelled] {
        return cancelled && cancelled->load(std::memory_order_relaxed);
    };
    const qsizetype count = urls.size();
    constexpr qsizetype perSlice = 2000;
    QList<Candidate> candidates(count);
    // Workers write through plain pointers: no list may detach under them.
    Candidate *const candidateData = candidates.data();

    // Names shown with escapes get the rules with the typed escapes read back; both
    // lists stay put while the workers' prepared rules point into them.
    const QList<RenameRule> escapedRules = rulesForShownEscapes(rules);
    parallelFor(count, perSlice, [&](qsizetype begin, qsizetype end) {
        const QList<PreparedRule> prepared = prepareRules(rules);
        const QList<PreparedRule> preparedEscaped = prepareRules(escapedRules);
        for (qsizetype i = begin; i < end && !isCancelled(); ++i) {
            Candidate &c = candidateData[i];
            c.path = localPathBytes(urls.at(i));
            while (c.path.size() > 1 && c.path.endsWith('/'))
                c.path.chop(1);
            c.nameStart = c.path.lastIndexOf('/') + 1;
            const QByteArray nameBytes = c.path.mid(c.nameStart);
            c.isTextSafe = isTextSafePath(nameBytes);
            c.oldText = decodeName(nameBytes, c.isTextSafe);

            QString base = c.oldText;
            QString extension;
            if (!includeExtension) {
                // ".profile" has no extension: its base would be empty.
                const qsizetype dot = base.lastIndexOf(u'.');
                if (dot > 0 && dot < base.size() - 1) {
                    extension = base.mid(dot + 1);
                    base.truncate(dot);
                }
            }
            for (const PreparedRule &rule : c.isTextSafe ? prepared : preparedEscaped) {
                if (!applyRule(rule, base, i))
                    c.overflowed = true;
            }
            c.newText = extension.isEmpty() ? base : base + u'.' + extension;
            c.key = nameComparisonKey(c.newText);
            // A stray byte a rule joined to other text would be written as something
            // else than the name shows.
            c.lostBytes = !c.isTextSafe && decodeName(encodeName(c.newText), false) != c.newText;
        }
    });
    if (isCancelled())
        return {};

    QHash<QString, int> counts;
    counts.reserve(count);
    QSet<QByteArray> batchPaths;
    batchPaths.reserve(count);
    for (const Candidate &c : std::as_const(candidates)) {
        ++counts[c.key];
        batchPaths.insert(c.path);
    }

    QList<Preview> previews(count);
    Preview *const previewData = previews.data();
    parallelFor(count, perSlice, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end && !isCancelled(); ++i) {
            const Candidate &c = candidates.at(i);
            Preview &preview = previewData[i];
            preview.original = urls.at(i);
            const QByteArray newBytes = c.isTextSafe ? c.newText.toUtf8() : encodeName(c.newText);
            preview.newNameBytes = c.lostBytes ? QByteArray() : newBytes;
            // Shown in the notation of every name: a backslash in it doubled.
            preview.newName = displayName(newBytes);
            // Canonically equal forms are one name to the user.
            preview.changesName = c.newText != c.oldText
                                  && c.newText.normalized(QString::NormalizationForm_C)
                                         != c.oldText.normalized(QString::NormalizationForm_C);
            if (c.overflowed) {
                preview.problem = numberTooLargeProblem();
            } else if (c.lostBytes) {
                preview.problem = cannotEditNameProblem();
            } else if (isBlank(c.newText)) {
                preview.problem = nameIsEmptyProblem();
            } else if (hasForbiddenCharacter(c.newText)) {
                preview.problem = forbiddenCharacterProblem();
            } else if (counts.value(c.key) >= 2) {
                preview.problem = sameNameProblem();
            } else {
                const QByteArray target = c.path.left(c.nameStart) + preview.newNameBytes;
                if (target == c.path || batchPaths.contains(target))
                    continue; // unchanged, or freed by its own item's rename in the batch
                struct stat targetStat;
                if (::lstat(target.constData(), &targetStat) != 0)
                    continue; // a dangling link is an item too, so lstat, never stat
                // Only the letter case changes and the name finds the item itself (a
                // disk that ignores case): free. Another file of that name is not.
                struct stat itemStat;
                const bool isSameItem = nameComparisonKey(c.oldText) == c.key
                                        && ::lstat(c.path.constData(), &itemStat) == 0
                                        && itemStat.st_dev == targetStat.st_dev
                                        && itemStat.st_ino == targetStat.st_ino;
                if (!isSameItem)
                    preview.problem = nameExistsProblem();
            }
        }
    });
    if (isCancelled())
        return {};
    return previews;
}

} // namespace Vorel
