#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

namespace Vorel {

// One timed text of a sidecar subtitle file. It covers [start, end): shown from
// `start`, gone at `end`. Nothing checks that end lies after start.
struct SubtitleCue
{
    double start = 0;
    double end = 0;
    QString text; // the cue's lines, tags removed, joined by line feeds

    friend bool operator==(const SubtitleCue &, const SubtitleCue &) = default;
};

// "srt" and "vtt", lower case.
const QSet<QString> &subtitleExtensions();

// The subtitle files beside a video whose lower-cased names begin with the video's
// lower-cased base name (a plain prefix: movie.en.srt and movie2.srt both belong to
// movie.mp4) and end in a subtitle extension; hidden names count. Sorted by name,
// case-sensitively in canonical composition, so upper-case initials come first. An
// unreadable folder gives none. Lists the folder: call it off the main thread.
QList<QUrl> findSidecarSubtitle(const QUrl &video);

// Every cue of an SRT or WebVTT text, sorted by start (stable: equal starts keep the
// file's order). Malformed blocks are dropped one by one.
QList<SubtitleCue> loadSubtitleCues(const QString &text);

// One block (lines between blank lines): its first line holding "-->" times it; the
// lines before (a sequence number, a cue identifier) are ignored, the lines after are
// the text with markup tags and brace overrides removed.
std::optional<SubtitleCue> parseSubtitleCues(const QString &block);

// "HH:MM:SS,mmm", "MM:SS.mmm" and the like: two or three colon-separated numbers,
// each of which may have a fraction; no range checks.
std::optional<double> parseSubtitleTime(const QString &stamp);

// The cue covering `time` found by bisection over cues sorted by start; with
// overlapping cues the one met first on the search path.
std::optional<SubtitleCue> cueAtTime(const QList<SubtitleCue> &cues, double time);

} // namespace Vorel
