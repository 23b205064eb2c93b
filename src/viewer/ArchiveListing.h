#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

namespace Vorel {

// One member as the archiver lists it.
struct ArchiveEntry
{
    QString path; // without a link target, trailing "/" or leading "./"; never empty
    bool isFolder = false;
    qint64 size = 0; // 0 when the listed size does not fit
    std::optional<QDateTime> modified;

    bool operator==(const ArchiveEntry &) const = default;
};

// Why an archive could not be listed or extracted, with the text the user sees.
struct ArchiveProblem
{
    enum class Kind
    {
        unreadable,
        needsPassword,
        wrongPassword,
        unsupportedEncryption,
    };
    Kind kind = Kind::unreadable;
    QString message; // only for `unreadable`

    static ArchiveProblem unreadable(const QString &message) { return {Kind::unreadable, message}; }
    static ArchiveProblem of(Kind kind) { return {kind, {}}; }
    bool isPasswordProblem() const
    {
        return kind == Kind::needsPassword || kind == Kind::wrongPassword;
    }
    QString description() const;
    bool operator==(const ArchiveProblem &) const = default;
};

template <typename T> using ArchiveResult = std::variant<T, ArchiveProblem>;

// A listing line: type, size and date columns and the name (see the pattern).
std::optional<ArchiveEntry> parseArchiveLine(const QString &line, const QDateTime &now);
QList<ArchiveEntry> parseArchiveListing(const QString &output, const QDateTime &now);

// The problem the archiver's error output describes; `hadPassword` tells a wrong
// password from a missing one.
ArchiveProblem classifyArchiveError(const QString &errorText, bool hadPassword);

// The archiver's arguments for its verbose listing, which the in-process listing
// matches member for member.
QList<QByteArray> archiveListingArguments(const QUrl &archive);

// The archiver itself, for tests and benchmarks that compare against it.
QString archiverPath();

// Lists the archive in process, reading the headers only: the members, sizes and dates
// the archiver's verbose listing shows (dates to the minute, or the day for those over
// half a year from now), and the problem it would report when it ends with an error.
// A password never shows in a process's arguments. Blocks: never on the main thread.
ArchiveResult<QList<ArchiveEntry>> listArchive(const QUrl &archive,
                                               const std::optional<QString> &password,
                                               std::function<bool()> isCancelled = {});

// One row of the member tree. A node holds its own name only, not its path: a member
// path of many short components would otherwise be stored once per component. Deep
// trees (one per component of a long path) are compared and destroyed without a call
// per level.
struct ArchiveNode
{
    QString name;
    bool isFolder = false;
    qint64 size = 0; // a folder's is the sum over its files
    std::optional<QDateTime> modified;
    QList<ArchiveNode> children; // folders only, sorted folders first, then by name

    ArchiveNode() = default;
    ArchiveNode(const ArchiveNode &) = default;
    ArchiveNode(ArchiveNode &&) noexcept = default;
    ArchiveNode &operator=(const ArchiveNode &) = default;
    ArchiveNode &operator=(ArchiveNode &&) noexcept = default;
    ~ArchiveNode();

    bool operator==(const ArchiveNode &other) const;
};

// The most nodes a tree holds. Each path component is a node, and a small archive can
// name millions of them (members thousands of levels deep); past this the members that
// need more are left out of the tree and counted.
inline constexpr qsizetype maxArchiveTreeNodes = 500'000;

// The sorted roots of the tree the member paths make; folders only implied by the
// paths below them are included. Members whose path would take the tree past `maxNodes`
// are left out; `notListed`, when given, receives how many.
QList<ArchiveNode> buildArchiveTree(const QList<ArchiveEntry> &entries,
                                    qsizetype *notListed = nullptr,
                                    qsizetype maxNodes = maxArchiveTreeNodes);

} // namespace Vorel
