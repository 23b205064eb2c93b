#pragma once

#include "platform/Error.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>

namespace Vorel {

// One of the system's external thumbnail generators, read from a
// "thumbnailers/*.thumbnailer" file under the XDG data folders: a program, its
// argument template with the %i %o %s %u field codes, and the MIME types it
// handles. A plain value, shared read-only by the workers.
class Thumbnailer final
{
public:
    // Every usable entry from `$XDG_DATA_HOME/thumbnailers` and each
    // `$XDG_DATA_DIRS/thumbnailers`, earlier folders winning for the same file name.
    static QList<Thumbnailer> loadInstalled();
    // The entries of the given folders, in that order of precedence.
    static QList<Thumbnailer> loadFrom(const QStringList &folders);

    // Parses one entry's text; fails when it lacks an Exec or MimeType line, names
    // a program that cannot be found, or uses a field code the format does not have.
    static Result<Thumbnailer> parse(const QByteArray &entryText);

    QString program() const { return m_program; }
    // Whether thumbnailers run sandboxed here (checked once; false where user
    // namespaces are not allowed, and said so in the log). Blocking.
    static bool canSandbox();
    QStringList mimeTypes() const { return m_mimeTypes; }

    // Whether it handles this MIME type or one the type inherits from.
    bool handles(const QString &mimeName) const;

    // The argument list for one file: each field code is replaced inside its own
    // argument, so a name with spaces or shell characters stays one argument.
    QStringList arguments(const QString &inputPath,
                          const QByteArray &inputUri,
                          const QString &outputPath,
                          int size) const;

    // Runs the program (never through a shell) into a private temporary folder
    // and reads what it wrote. Blocks: call it on a worker.
    Result<QImage> run(const QString &inputPath,
                       const QByteArray &inputUri,
                       int size,
                       std::chrono::milliseconds deadline,
                       const std::shared_ptr<std::atomic_bool> &cancelled) const;

private:
    QString m_program;       // absolute path
    QStringList m_arguments; // after the program, field codes unreplaced
    QStringList m_mimeTypes;
};

} // namespace Vorel
