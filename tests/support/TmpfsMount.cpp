#include "support/TmpfsMount.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace Vorel::Test {

TmpfsMount::TmpfsMount(const QString &folder)
    : m_folder(folder)
{
    if (::mount("vorel-test", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=4m,mode=0755")
        == 0) {
        m_mounted = true;
    } else {
        m_failure = QString::fromLocal8Bit(std::strerror(errno));
    }
}

bool TmpfsMount::remountReadOnly()
{
    return m_mounted
           && ::mount("vorel-test", QFile::encodeName(m_folder).constData(), "tmpfs",
                      MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, "size=4m,mode=0755")
                  == 0;
}

TmpfsMount::~TmpfsMount()
{
    // Lazily, so that a descriptor a failed test left open cannot keep the
    // mount (and the temporary folder above it) alive.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

} // namespace Vorel::Test
