#include "operations/TransferPlan.h"

#include "model/FreeNames.h"
#include "platform/DirectoryStream.h"
#include "platform/FileOperations.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <sys/stat.h>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::TransferPlan", text); }

QString cleanPath(const QUrl &url) { return QDir::cleanPath(url.toLocalFile()); }

QUrl childUrl(const QUrl &folder, const QString &name)
{
    return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name));
}

} // namespace

ConflictAnswer MessageBoxConflictResolver::ask(const TransferPlan::Conflict &conflict)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(tr("An item named “%1” already exists in this location.")
                    .arg(QFileInfo(conflict.existing.toLocalFile()).fileName()));
    box.setInformativeText(
        conflict.bothFolders
            ? tr("Merge keeps everything from both folders. Where a file is in both, the newer "
                 "one is kept and the older one goes to the Trash.")
            : tr("Replace moves the existing item to the Trash."));
    QHash<QAbstractButton *, ConflictResolution> answers;
    QPushButton *first = nullptr;
    const auto add = [&](const QString &text, std::optional<ConflictResolution> answer) {
        QPushButton *button =
            box.addButton(text, answer ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (answer)
            answers.insert(button, *answer);
        if (!first)
            first = button;
    };
    if (conflict.bothFolders)
        add(tr("Merge"), ConflictResolution::merge);
    add(tr("Keep Both"), ConflictResolution::keepBoth);
    add(tr("Replace"), ConflictResolution::replace);
    add(tr("Skip"), ConflictResolution::skip);
    add(tr("Stop"), std::nullopt);
    box.setDefaultButton(first);
    auto *applyToAll = new QCheckBox(tr("Apply to all"));
    box.setCheckBox(applyToAll);
    box.exec();
    ConflictAnswer answer;
    const auto found = answers.constFind(box.clickedButton());
    if (found != answers.constEnd())
        answer.resolution = *found;
    answer.applyToAll = applyToAll->isChecked();
    return answer;
}

ConflictPrompt::ConflictPrompt(ConflictResolver &resolver, QWidget *window)
    : m_resolver(resolver)
    , m_window(window)
{
}

std::optional<ConflictResolution>
ConflictPrompt::resolveConflict(const TransferPlan::Conflict &conflict)
{
    const auto remembered = m_remembered.constFind(conflict.bothFolders);
    if (remembered != m_remembered.constEnd())
        return *remembered;
    const ConflictAnswer answer = m_resolver.ask(conflict);
    // Stop is never remembered.
    if (answer.resolution && answer.applyToAll)
        m_remembered.insert(conflict.bothFolders, *answer.resolution);
    return answer.resolution;
}

QString resolvedPathKey(const QUrl &url, bool resolveItem)
{
    const QString path = cleanPath(url);
    if (resolveItem) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
    }
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    if (folder.isEmpty() || info.fileName().isEmpty())
        return path;
    return QDir::cleanPath(folder + QLatin1Char('/') + info.fileName());
}

bool isSameOrInside(const QString &innerKey, const QString &outerKey)
{
    if (innerKey == outerKey)
        return true;
    const QString prefix =
        outerKey.endsWith(QLatin1Char('/')) ? outerKey : outerKey + QLatin1Char('/');
    return innerKey.startsWith(prefix);
}

bool isRealFolder(const QUrl &url)
{
    struct stat st;
    return ::lstat(QFile::encodeName(url.toLocalFile()).constData(), &st) == 0
           && S_ISDIR(st.st_mode);
}

std::optional<TransferPlan> buildTransferPlan(TransferKind kind,
                                              const QList<QUrl> &sources,
                                              const QUrl &destinationFolder,
                                              ConflictPrompt &prompt)
{
    const QString folderPath = cleanPath(destinationFolder);
    const QString destinationKey = resolvedPathKey(destinationFolder);
    // Case-sensitive folders clash only on the exact name; the others on the folded key,
    // as their file system would.
    const bool foldCase = folderIgnoresCase(folderPath);
    const auto keyOf = [foldCase](const QString &name) {
        return foldCase ? nameComparisonKey(name) : name;
    };

    // An unreadable folder counts as empty.
    const QStringList listed = readEntryNames(folderPath).value_or(QStringList());
    QHash<QString, QString> existing;
    for (const QString &name : listed) {
        if (!existing.contains(keyOf(name)))
            existing.insert(keyOf(name), name);
    }
    QSet<QString> taken(listed.cbegin(), listed.cend());
    QSet<QString> claimed;

    TransferPlan plan;
    plan.kind = kind;
    plan.destinationFolder = destinationFolder;

    const auto claim = [&](const QString &name) {
        taken.insert(name);
        claimed.insert(keyOf(name));
    };

    for (const QUrl &source : sources) {
        const QString sourcePath = cleanPath(source);
        const QString name = QFileInfo(sourcePath).fileName();
        if (name.isEmpty())
            continue;
        // A folder copied or moved into itself or below itself would never end.
        if (isSameOrInside(destinationKey, resolvedPathKey(source, false)))
            continue;
        const QUrl target = childUrl(destinationFolder, name);

        if (QFileInfo(sourcePath).path() == folderPath) {
            if (kind == TransferKind::move)
                continue; // already there
            const QString copy = copyName(name, taken);
            claim(copy);
            plan.steps.append({source, childUrl(destinationFolder, copy), std::nullopt});
            continue;
        }
        if (claimed.contains(keyOf(name))) {
            const QString free = uniqueName(name, taken);
            claim(free);
            plan.steps.append({source, childUrl(destinationFolder, free), std::nullopt});
            continue;
        }
        const auto listedName = existing.constFind(keyOf(name));
        if (listedName != existing.constEnd()) {
            const QUrl existingUrl = childUrl(destinationFolder, *listedName);
            const bool bothFolders = isRealFolder(source) && isRealFolder(existingUrl);
            const auto answer = prompt.resolveConflict({source, existingUrl, bothFolders});
            if (!answer)
                return std::nullopt;
            switch (*answer) {
            case ConflictResolution::skip:
                break;
            case ConflictResolution::keepBoth: {
                const QString free = uniqueName(name, taken);
                claim(free);
                plan.steps.append({source, childUrl(destinationFolder, free), std::nullopt});
                break;
            }
            case ConflictResolution::replace:
            case ConflictResolution::merge:
                claimed.insert(keyOf(*listedName));
                plan.steps.append({source, existingUrl,
                                   *answer == ConflictResolution::merge && bothFolders
                                       ? ConflictResolution::merge
                                       : ConflictResolution::replace});
                break;
            }
            continue;
        }
        claim(name);
        plan.steps.append({source, target, std::nullopt});
    }
    return plan;
}

} // namespace Vorel
