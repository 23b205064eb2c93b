/*
 * Holds a mimeapps.list file as a list of lines, each tagged with its group and key, so that
 * lookups and edits work on the tags while saving writes the raw text back. Loading splits and
 * tags the text, the readers scan the tags, and an edit changes lines in memory only. Nothing
 * reaches the disk until a save joins the lines again.
 */
#include "platform/MimeAppsList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::MimeAppsList", text); }

// Blank pieces are dropped, so the closing semicolon adds no ID: "a.desktop; b.desktop;" gives
// two.
QStringList splitIds(QStringView value)
{
    QStringList ids;
    for (QStringView id : value.split(u';')) {
        id = id.trimmed();
        if (!id.isEmpty())
            ids.append(id.toString());
    }
    return ids;
}

} // namespace

MimeAppsList MimeAppsList::load(const QString &filePath)
{
    MimeAppsList list;
    list.m_filePath = filePath;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return list;
    const QString text = QString::fromUtf8(file.readAll());
    QString group;
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the final line feed
    for (const QString &raw : std::as_const(lines)) {
        const QStringView line = QStringView(raw).trimmed();
        // The raw text is kept untrimmed for saving. A line before the first header gets an empty
        // group, and blank and comment lines keep an empty key, so keys() passes over them.
        Line entry{raw, group, QString()};
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2).toString();
            entry.group = group;
        } else if (!line.startsWith(u'#')) {
            const qsizetype equals = line.indexOf(u'=');
            // A line that starts with the equals sign has no key and stays as plain text.
            if (equals > 0)
                entry.key = line.left(equals).trimmed().toString();
        }
        list.m_lines.append(entry);
    }
    return list;
}

QStringList MimeAppsList::values(QLatin1StringView group, const QString &mimeType) const
{
    for (const Line &line : m_lines) {
        // The first match wins when a file repeats a key.
        if (line.group == group && line.key == mimeType) {
            const QStringView text = QStringView(line.text).trimmed();
            return splitIds(text.mid(text.indexOf(u'=') + 1));
        }
    }
    return {};
}

QStringList MimeAppsList::keys(QLatin1StringView group) const
{
    QStringList keys;
    for (const Line &line : m_lines) {
        if (line.group == group && !line.key.isEmpty() && !keys.contains(line.key))
            keys.append(line.key);
    }
    return keys;
}

void MimeAppsList::setValues(QLatin1StringView group,
                             const QString &mimeType,
                             const QStringList &ids)
{
    const QString text = mimeType + u'=' + ids.join(u';') + u';';
    qsizetype lastOfGroup = -1;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        Line &line = m_lines[i];
        if (line.group != group)
            continue;
        if (line.key == mimeType) {
            if (ids.isEmpty())
                m_lines.removeAt(i);
            else
                line.text = text;
            // Duplicates of the key would shadow or contradict the new value.
            for (qsizetype j = m_lines.size() - 1; j > i; --j) {
                if (m_lines[j].group == group && m_lines[j].key == mimeType)
                    m_lines.removeAt(j);
            }
            return;
        }
        // Blank lines at the group's end are passed over, so a new entry lands right after the
        // last line with text. In a group of a header, one entry and a blank line at indexes 0 to
        // 2 this stays 1, and the entry goes in at 2, before the blank.
        if (!QStringView(line.text).trimmed().isEmpty())
            lastOfGroup = i;
    }
    if (ids.isEmpty())
        return;
    const Line line{text, QString(group), mimeType};
    if (lastOfGroup >= 0) {
        m_lines.insert(lastOfGroup + 1, line);
        return;
    }
    // A new group is set off by a blank line, unless the file is empty or already ends in one.
    if (!m_lines.isEmpty() && !QStringView(m_lines.last().text).trimmed().isEmpty())
        m_lines.append(Line{QString(), m_lines.last().group, QString()});
    m_lines.append(Line{u'[' + group + u']', QString(group), QString()});
    m_lines.append(line);
}

Result<void> MimeAppsList::save() const
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        return Unexpected(errorFromErrno(errno, folder, tr("create")));
    QString text;
    for (const Line &line : m_lines)
        text += line.text + u'\n';
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return Unexpected(errorFromErrno(errno, m_filePath, tr("write")));
    file.write(text.toUtf8());
    // A failed write shows up here: QSaveFile remembers it, and commit() then leaves the old file
    // in place.
    if (!file.commit())
        return Unexpected(makeError(Error::Code::WriteUnknown,
                                    tr("Couldn’t save the application choices in “%1”.")
                                        .arg(QFileInfo(m_filePath).fileName()),
                                    file.errorString(), m_filePath));
    return {};
}

} // namespace Vorel
