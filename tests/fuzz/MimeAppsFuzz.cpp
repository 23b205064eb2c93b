/*
 * Loads the input as a list, reads each key of one group, then edits that group.
 */
#include "FuzzSupport.h"
#include "platform/MimeAppsList.h"

// mimeapps.list files and editing one of their groups.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Vorel::Fuzz::InputFile input(data, size);
    Vorel::MimeAppsList list = Vorel::MimeAppsList::load(input.pathText());
    const QLatin1StringView group("Default Applications");
    for (const QString &key : list.keys(group))
        list.values(group, key);
    // Comes after the reads, so they see the group as loaded.
    list.setValues(group, QStringLiteral("text/plain"), {QStringLiteral("a.desktop")});
    return 0;
}
