#pragma once

#include <QString>

namespace Vorel::Test {

// A small tmpfs mounted on an existing empty folder for the life of the object,
// so that a walk meets a mount point of another device. Mounting needs root (or
// CAP_SYS_ADMIN); check isMounted() and skip otherwise.
class TmpfsMount final
{
public:
    explicit TmpfsMount(const QString &folder);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool isMounted() const { return m_mounted; }
    // Makes the mount read-only, keeping what was written; false when that fails.
    bool remountReadOnly();
    // Why mounting failed, for the skip message.
    QString failure() const { return m_failure; }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_failure;
};

} // namespace Vorel::Test
