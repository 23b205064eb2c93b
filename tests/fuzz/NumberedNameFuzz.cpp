#include "FuzzSupport.h"
#include "model/FreeNames.h"

// A name and the names beside it, one a line: the free name and the copy's name
// found for it are never taken, whatever numbers the names already hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> lines = Vorel::Fuzz::bytesOf(data, size).split('\n');
    const QByteArray name = lines.first();
    if (name.isEmpty())
        return 0;
    QSet<QByteArray> existing(lines.cbegin() + 1, lines.cend());
    existing.insert(name);
    const QSet<QByteArray> keys = Vorel::existingNameSet(existing);
    if (keys.contains(Vorel::nameComparisonKey(Vorel::uniqueName(name, existing)))
        || keys.contains(Vorel::nameComparisonKey(Vorel::copyName(name, existing))))
        __builtin_trap();

    QSet<QString> texts;
    for (const QByteArray &line : std::as_const(existing))
        texts.insert(QString::fromUtf8(line));
    const QSet<QString> textKeys = Vorel::existingNameSet(texts);
    const QString text = QString::fromUtf8(name);
    if (textKeys.contains(Vorel::nameComparisonKey(Vorel::uniqueName(text, texts)))
        || textKeys.contains(Vorel::nameComparisonKey(Vorel::copyName(text, texts))))
        __builtin_trap();
    Vorel::baseNameLength(text);
    return 0;
}
