/*
 * Finds the subtitle files beside a video, turns their text into timed cues and picks the cue for
 * a moment. loadSubtitleCues unifies the line ends, cuts the text at empty lines and hands each
 * block to parseSubtitleCues, which reads both its times through parseSubtitleTime; a block that
 * fails there is left out. The sort by start at its end is what the bisection in cueAtTime relies
 * on, so a list built elsewhere must be sorted the same way first.
 */
#include "media/SubtitleCue.h"

#include "platform/DirectoryStream.h"
#include "platform/LocalPath.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace Vorel {

namespace {

// Tabs and the space separators: line breaks are not blanks here.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmedBlanks(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlank(text.at(first)))
        ++first;
    while (last > first && isBlank(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

// The text after the last dot, or "" when there is none.
QString lastExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString withoutLastExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place starts a hidden name, not an extension: ".film" stays whole, while
    // "film.en.mkv" gives "film.en".
    return dot <= 0 ? name : name.left(dot);
}

} // namespace

const QSet<QString> &subtitleExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("srt"), QStringLiteral("vtt")};
    return extensions;
}

QList<QUrl> findSidecarSubtitle(const QUrl &video)
{
    const QByteArray path = localPathBytes(video);
    const QString base = withoutLastExtension(displayName(localFileName(path))).toLower();
    const QByteArray folder = parentLocalPath(path);
    const auto names = readEntryNames(folder);
    if (!names)
        return {};

    struct Found
    {
        // The entry's bytes as listed, from which the URL is built; the decoded text serves only
        // matching and sorting.
        QByteArray name;
        QList<uint> key; // scalar values in canonical composition
    };
    QList<Found> found;
    for (const QByteArray &name : *names) {
        const QString text = displayName(name);
        const QString lower = text.toLower();
        // The video itself passes the prefix test too; the extension test keeps it out.
        if (!lower.startsWith(base) || !subtitleExtensions().contains(lastExtension(lower)))
            continue;
        found.append({name, text.normalized(QString::NormalizationForm_C).toUcs4()});
    }
    // By scalar values, not UTF-16 units: characters above U+FFFF sort after U+E000-U+FFFF.
    std::sort(found.begin(), found.end(),
              [](const Found &a, const Found &b) { return a.key < b.key; });

    QList<QUrl> urls;
    const QUrl folderUrl = urlFromLocalPath(folder);
    for (const Found &entry : found)
        urls.append(childUrl(folderUrl, entry.name));
    return urls;
}

QList<SubtitleCue> loadSubtitleCues(const QString &text)
{
    QString normalized = text;
    // Pairs go first: were lone carriage returns replaced before them, each CRLF would become two
    // line feeds and every line its own block.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(u'\r', u'\n');

    QList<SubtitleCue> cues;
    // A longer run of empty lines leaves line feeds at the head of the next block, which
    // parseSubtitleCues skips as empty parts. A "WEBVTT" header block has no arrow and so yields
    // no cue.
    for (const QString &block : normalized.split(QLatin1String("\n\n"))) {
        if (auto cue = parseSubtitleCues(block))
            cues.append(*cue);
    }
    std::stable_sort(cues.begin(), cues.end(),
                     [](const SubtitleCue &a, const SubtitleCue &b) { return a.start < b.start; });
    return cues;
}

std::optional<SubtitleCue> parseSubtitleCues(const QString &block)
{
    const QStringList lines = block.split(u'\n', Qt::SkipEmptyParts);
    const auto timing = std::find_if(lines.begin(), lines.end(), [](const QString &line) {
        return line.contains(QLatin1String("-->"));
    });
    if (timing == lines.end())
        return std::nullopt;

    // A second arrow on the line makes three parts, and the block is dropped.
    const QStringList halves = timing->split(QLatin1String("-->"));
    if (halves.size() != 2)
        return std::nullopt;
    const auto start = parseSubtitleTime(halves.at(0));
    if (!start)
        return std::nullopt;
    // WebVTT cue settings (position, alignment) follow the end time and are ignored.
    const QStringList after = halves.at(1).split(u' ', Qt::SkipEmptyParts);
    // With nothing after the arrow the empty text has no pieces, so parseSubtitleTime refuses it
    // and the block is dropped.
    const auto end = parseSubtitleTime(after.isEmpty() ? QString() : after.first());
    if (!end)
        return std::nullopt;

    // Markup tags (italics, fonts, classes, inline time stamps) and override blocks
    // that open with a brace and a backslash.
    static const QRegularExpression markup(QStringLiteral(R"(<[^>]+>|\{\\[^}]*\})"));
    QStringList textLines;
    for (auto line = timing + 1; line != lines.end(); ++line)
        textLines.append(QString(*line).remove(markup));
    const QString text = textLines.join(u'\n');
    // Empty when no line follows the timing, or when the only one was all markup.
    if (text.isEmpty())
        return std::nullopt;
    return SubtitleCue{*start, *end, text};
}

std::optional<double> parseSubtitleTime(const QString &stamp)
{
    QString text = trimmedBlanks(stamp);
    text.replace(u',', u'.');
    const QStringList pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() < 2 || pieces.size() > 3)
        return std::nullopt;
    double value = 0;
    for (const QString &piece : pieces) {
        // toDouble would forgive blanks around the number; a piece must be a number whole.
        if (std::any_of(piece.begin(), piece.end(), [](QChar c) { return c.isSpace(); }))
            return std::nullopt;
        bool ok = false;
        const double number = piece.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return std::nullopt;
        // Each further piece moves the earlier ones up by a factor of 60: "01:02:03,5" goes 1, 62,
        // 3723.5 seconds.
        value = value * 60 + number;
    }
    return value;
}

std::optional<SubtitleCue> cueAtTime(const QList<SubtitleCue> &cues, double time)
{
    qsizetype lo = 0;
    // -1 for an empty list, so the loop is never entered.
    qsizetype hi = cues.size() - 1;
    while (lo <= hi) {
        const qsizetype mid = (lo + hi) / 2;
        const SubtitleCue &cue = cues.at(mid);
        // With cues [0,2), [3,5) and [6,8), time 5.5 first meets the middle cue, already over,
        // then the last, not yet begun; the bounds cross and no cue is returned.
        if (time < cue.start)
            hi = mid - 1;
        else if (time < cue.end)
            return cue;
        else
            lo = mid + 1;
    }
    return std::nullopt;
}

} // namespace Vorel
