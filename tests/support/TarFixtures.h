#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

namespace Vorel::Test {

// One member of a tar written by Python's tarfile module, which stores whatever it is
// told: names with "..", devices, FIFOs, set-id bits, owners and repeated names.
struct TarMember
{
    enum class Type
    {
        file,
        folder,
        symlink,
        hardlink,
        characterDevice,
        fifo,
    };
    QByteArray name;
    Type type = Type::file;
    int mode = 0644;
    QByteArray data;     // files only
    QByteArray linkName; // links only
};

// Writes the members in order to a plain tar at `path`, owned by uid and gid 0;
// false (with a warning) when Python fails.
bool writeTar(const QString &path, const QList<TarMember> &members);

} // namespace Vorel::Test

Q_DECLARE_METATYPE(Vorel::Test::TarMember)
