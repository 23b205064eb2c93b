#pragma once

#include "platform/Error.h"

#include <QString>
#include <QStringList>

namespace Vorel {

// One mimeapps.list file: groups of "type=id;id;" lines. Edits change only the lines
// they touch, so comments, unknown groups and other programs' entries survive a save.
class MimeAppsList final
{
public:
    static constexpr QLatin1StringView defaultApplications{"Default Applications"};
    static constexpr QLatin1StringView addedAssociations{"Added Associations"};
    static constexpr QLatin1StringView removedAssociations{"Removed Associations"};

    // An absent or unreadable file reads as empty.
    static MimeAppsList load(const QString &filePath);

    QString filePath() const { return m_filePath; }
    bool isEmpty() const { return m_lines.isEmpty(); }

    // The desktop IDs listed for `mimeType` in `group`, in order; the key is matched exactly.
    QStringList values(QLatin1StringView group, const QString &mimeType) const;
    // The keys of `group` in file order.
    QStringList keys(QLatin1StringView group) const;
    // Replaces the list; an empty list removes the line.
    void setValues(QLatin1StringView group, const QString &mimeType, const QStringList &ids);

    // Writes the whole file through a temporary file renamed into place, so a crash or a
    // full disk never leaves the user's associations half-written.
    Result<void> save() const;

private:
    struct Line
    {
        QString text;
        QString group; // the group the line belongs to
        QString key;   // empty unless a key=value line
    };

    QString m_filePath;
    QList<Line> m_lines;
};

} // namespace Vorel
