#pragma once

#include "model/FolderScanner.h"
#include "platform/Error.h"

#include <QObject>
#include <QString>
#include <functional>

namespace Vorel {

// One caller's wait for a folder's size, handed out by FolderSizeCalculator.
// Several requests for one folder share one scan. Deleting the request, or
// calling cancel(), leaves the scan; the scan stops when its last request leaves.
// Signals arrive on the main thread and stop after finished, failed or cancel.
class FolderSizeRequest final : public QObject
{
    Q_OBJECT
public:
    // `leave` is called once when the caller stops waiting before the end.
    FolderSizeRequest(const QString &path, std::function<void(FolderSizeRequest *)> leave);
    ~FolderSizeRequest() override;

    QString path() const { return m_path; }
    bool isWaiting() const { return bool(m_leave); }

    // Stops waiting: no further signals.
    void cancel();

    // Called by the calculator when the scan ends or gives running totals.
    void deliverProgress(const FolderScanner::Result &snapshot);
    void deliverResult(const Result<FolderScanner::Result> &result);

Q_SIGNALS:
    // Running totals while the scan goes on, at most about five times a second.
    void progressed(const Vorel::FolderScanner::Result &snapshot);
    void finished(const Vorel::FolderScanner::Result &result);
    // The folder could not be examined: it has no size ("--"), not a size of zero.
    void failed(const Vorel::Error &error);

private:
    QString m_path;
    std::function<void(FolderSizeRequest *)> m_leave;
};

} // namespace Vorel
