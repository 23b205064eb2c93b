#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <functional>

namespace Vorel {

// A word read in a picture: its text, its box in the picture's pixels, and the line it
// belongs to (words of one line share the number, lines numbered in reading order).
struct RecognizedWord
{
    QString text;
    QRect box;
    int line = 0;

    friend bool operator==(const RecognizedWord &, const RecognizedWord &) = default;
};

// The words of a still picture (a paused video's frame) in reading order, by the
// system's English text recognition data. Empty when nothing is read with confidence,
// when the data is not installed or when `isCancelled` says so midway. Blocking and
// CPU-heavy: call it on a worker; each worker thread keeps one engine of its own.
QList<RecognizedWord> recognizeWords(const QImage &picture, std::function<bool()> isCancelled = {});

// Why `recognizeWords` reads nothing at all: the package to install, the recognition
// library's or its English data's; empty when both are installed. Blocking, as
// `recognizeWords` is: call it on a worker, after it.
QString missingRecognitionMessage();

// The words as text to copy: words of a line joined by spaces, lines by line feeds.
QString wordsText(const QList<RecognizedWord> &words);

} // namespace Vorel
