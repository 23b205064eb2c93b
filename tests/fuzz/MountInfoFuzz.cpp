/*
 * Parses the input into mount records and converts each one to a volume, whatever the listing rule
 * says of it.
 */
#include "FuzzSupport.h"
#include "desktop/Volumes.h"

// /proc/self/mountinfo lines and the volumes made of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = Vorel::Fuzz::bytesOf(data, size);
    for (const Vorel::MountRecord &record : Vorel::Volumes::parseMountInfo(text)) {
        Vorel::Volumes::isListedMount(record, "user");
        Vorel::Volumes::volumeFromRecord(record, "/run/user/1000");
    }
    return 0;
}
