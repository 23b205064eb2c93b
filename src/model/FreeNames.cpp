#include "model/FreeNames.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <limits>

namespace Vorel {

namespace {

struct SplitName
{
    QString base;
    QString extension; // without the dot; empty when the name has none
};

// Only the last extension is split off ("archive.tar" + "gz"). A name that is a dot
// and an extension alone (".bashrc"), or ends in a dot, has no extension.
SplitName splitExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

QString joinExtension(const QString &base, const QString &extension)
{
    if (extension.isEmpty())
        return base;
    return base + QLatin1Char('.') + extension;
}

QString uniqueNameAmong(const QString &name, const QSet<QString> &existingKeys)
{
    if (!existingKeys.contains(nameComparisonKey(name)))
        return name;

    const SplitName split = splitExtension(name);
    QString base = split.base;
    qint64 number = 2;
    // Only a number after the last space counts ("Chapter 007" goes on with 8); a
    // leading number ("2024 Budget") is part of the name. Names may hold line breaks.
    static const QRegularExpression numbered(QStringLiteral("\\A(.*) ([0-9]+)\\z"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = numbered.match(split.base);
    if (match.hasMatch()) {
        bool converts = false;
        const qint64 existing = match.capturedView(2).toLongLong(&converts);
        // The largest number cannot go on; such a name is numbered afresh from 2.
        if (converts && existing < std::numeric_limits<qint64>::max()) {
            base = match.captured(1);
            number = existing + 1;
        }
    }

    for (;;) {
        const QString candidate =
            joinExtension(base + QLatin1Char(' ') + QString::number(number), split.extension);
        if (!existingKeys.contains(nameComparisonKey(candidate)))
            return candidate;
        if (number == std::numeric_limits<qint64>::max()) {
            // Counting on from near the top ran out; the existing names are finitely
            // many, so a fresh count after the whole base ends.
            base = split.base;
            number = 2;
        } else {
            ++number;
        }
    }
}

} // namespace

QString nameComparisonKey(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C).toLower();
}

QSet<QString> existingNameSet(const QSet<QString> &names)
{
    QSet<QString> keys;
    keys.reserve(names.size());
    for (const QString &name : names)
        keys.insert(nameComparisonKey(name));
    return keys;
}

QString uniqueName(const QString &name, const QSet<QString> &existingNames)
{
    return uniqueNameAmong(name, existingNameSet(existingNames));
}

QString copyName(const QString &name, const QSet<QString> &existingNames)
{
    const QSet<QString> existingKeys = existingNameSet(existingNames);
    const SplitName split = splitExtension(name);
    //: Appended to the name of a copied item, before its extension: "Notes copy.txt".
    const QString candidate =
        joinExtension(QCoreApplication::translate("Vorel::FreeNames", "%1 copy").arg(split.base),
                      split.extension);
    return uniqueNameAmong(candidate, existingKeys);
}

int baseNameLength(const QString &name) { return int(splitExtension(name).base.size()); }

} // namespace Vorel
