#pragma once

#include "platform/Error.h"
#include "platform/IoExecutor.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>

namespace Vorel {

// The office suite, running without a display for as long as Vorel needs it: one
// process per session, started on the first request, with a private profile in a
// private folder (mode 0700, under the user's runtime or cache folder), listening on a
// pipe of a name nobody can guess that only this user may connect to. A small script of ours drives it; it goes, with the suite and
// the folder, when Vorel exits (its input closes) or after a long idle time.
//
// Requests are blocking and made from a worker; they run one at a time. A request
// cancelled through its token, or one the suite does not answer in time, stops the
// suite, which the next request starts again; so does a suite that crashed, after the
// request it crashed on has failed with a clear error.
class OfficeSession final
{
public:
    static OfficeSession &shared();

    // `document` read by the suite as a file with the extension `extension` ("odt",
    // "docx", "doc"), written with the suite's export filter `filter`.
    Result<QByteArray> convert(const QByteArray &document,
                               const QString &extension,
                               const QString &filter,
                               const IoExecutor::Token &token);

    // `document` opened by the suite, the paragraph edits `edits` (JSON, see
    // DocumentEdits) applied to it, and written again with `filter`: everything the
    // edits do not touch stays as the document had it.
    Result<QByteArray> applyEdits(const QByteArray &document,
                                  const QString &extension,
                                  const QByteArray &edits,
                                  const QString &filter,
                                  const IoExecutor::Token &token);

    // Ends the suite now; the next request starts it again. Blocking.
    void stop();

    // The process id of the script driving the suite, 0 when none runs. For tests.
    qint64 helperProcessId();

private:
    OfficeSession() = default;
    ~OfficeSession() = delete; // lives as long as the process: its end ends the suite

    Result<QByteArray> run(const QByteArray &document,
                           const QString &extension,
                           const QByteArray *edits,
                           const QString &filter,
                           const IoExecutor::Token &token);
    Result<void> start();
    void stopLocked();
    void reap(bool wait);

    QMutex m_lock;
    int m_pid = 0;
    int m_socket = -1;
    QByteArray m_folder;
    QByteArray m_pipeName;
    QByteArray m_pipeFolder; // where the suite's pipes are, when not the system's
    QElapsedTimer m_lastUse;
    quint64 m_requests = 0;
};

} // namespace Vorel
