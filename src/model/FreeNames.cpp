#include "model/FreeNames.h"

#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

namespace Vorel {

namespace {

struct SplitName
{
    QByteArray base;
    QByteArray extension; // without the dot; empty when the name has none
};

// Only the last extension is split off ("archive.tar" + "gz"). A name that is a dot
// and an extension alone (".bashrc"), or ends in a dot, has no extension. Names are
// bytes: a dot is the same byte in UTF-8 and in any other name the kernel holds.
SplitName splitExtension(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QByteArray()};
    return {name.left(dot), name.mid(dot + 1)};
}

QByteArray joinExtension(const QByteArray &base, const QByteArray &extension)
{
    if (extension.isEmpty())
        return base;
    return base + '.' + extension;
}

QByteArray uniqueNameAmong(const QByteArray &name, const QSet<QByteArray> &existingKeys)
{
    if (!existingKeys.contains(nameComparisonKey(name)))
        return name;

    const SplitName split = splitExtension(name);
    QByteArray base = split.base;
    qint64 number = 2;
    // Only a number after the last space counts ("Chapter 007" goes on with 8); a
    // leading number ("2024 Budget") is part of the name. Names may hold line breaks.
    const qsizetype space = split.base.lastIndexOf(' ');
    const QByteArray digits = space < 0 ? QByteArray() : split.base.mid(space + 1);
    if (!digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](char c) {
            return c >= '0' && c <= '9';
        })) {
        bool converts = false;
        const qint64 existing = digits.toLongLong(&converts);
        // The largest number cannot go on; such a name is numbered afresh from 2.
        if (converts && existing < std::numeric_limits<qint64>::max()) {
            base = split.base.left(space);
            number = existing + 1;
        }
    }

    for (;;) {
        const QByteArray candidate =
            joinExtension(base + ' ' + QByteArray::number(number), split.extension);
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

QSet<QByteArray> utf8Names(const QSet<QString> &names)
{
    QSet<QByteArray> bytes;
    bytes.reserve(names.size());
    for (const QString &name : names)
        bytes.insert(name.toUtf8());
    return bytes;
}

} // namespace

QString nameComparisonKey(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C).toLower();
}

QByteArray nameComparisonKey(const QByteArray &name)
{
    // A name that is not valid UTF-8 has no text of its own (its text form reads the
    // same as other names), so it compares by its bytes; a text key never equals it.
    return isTextSafePath(name) ? nameComparisonKey(QString::fromUtf8(name)).toUtf8() : name;
}

QSet<QString> existingNameSet(const QSet<QString> &names)
{
    QSet<QString> keys;
    keys.reserve(names.size());
    for (const QString &name : names)
        keys.insert(nameComparisonKey(name));
    return keys;
}

QSet<QByteArray> existingNameSet(const QSet<QByteArray> &names)
{
    QSet<QByteArray> keys;
    keys.reserve(names.size());
    for (const QByteArray &name : names)
        keys.insert(nameComparisonKey(name));
    return keys;
}

QString uniqueName(const QString &name, const QSet<QString> &existingNames)
{
    return QString::fromUtf8(uniqueName(name.toUtf8(), utf8Names(existingNames)));
}

QByteArray uniqueName(const QByteArray &name, const QSet<QByteArray> &existingNames)
{
    return uniqueNameAmong(name, existingNameSet(existingNames));
}

QString copyName(const QString &name, const QSet<QString> &existingNames)
{
    return QString::fromUtf8(copyName(name.toUtf8(), utf8Names(existingNames)));
}

QByteArray copyName(const QByteArray &name, const QSet<QByteArray> &existingNames)
{
    const SplitName split = splitExtension(name);
    //: Appended to the name of a copied item, before its extension: "Notes copy.txt".
    const QString pattern = QCoreApplication::translate("Vorel::FreeNames", "%1 copy");
    // The base goes in as bytes: the name keeps exactly the bytes it had.
    const qsizetype at = pattern.indexOf(QStringLiteral("%1"));
    const QByteArray copied =
        at < 0 ? pattern.toUtf8()
               : pattern.left(at).toUtf8() + split.base + pattern.mid(at + 2).toUtf8();
    return uniqueNameAmong(joinExtension(copied, split.extension), existingNameSet(existingNames));
}

int baseNameLength(const QString &name)
{
    // Counted in the text's own characters, for an editor's selection.
    return int(QString::fromUtf8(splitExtension(name.toUtf8()).base).size());
}

} // namespace Vorel
