#include "platform/ItemStamp.h"

#include <sys/stat.h>

namespace Vorel {

ItemStamp itemStampFrom(const struct stat &info)
{
    return ItemStamp{qint64(info.st_size),
                     qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                     quint64(info.st_dev), quint64(info.st_ino)};
}

} // namespace Vorel
