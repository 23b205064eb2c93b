#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Vorel::Test {

// The files the process has mapped whose path contains `part` ("/libheif.so"), as the
// kernel tells it: what a library loaded by name really is here.
QStringList mappedFiles(const QByteArray &part);

// Runs `testFunction` of this test program again, in a mount namespace of its own where
// each of `files` reads as an empty file and each of `folders` as an empty folder, with
// the environment variable `variable` set to `value` (which the test function reads to
// know it is the child); only its row `dataTag` when given. Whether the namespace could be made: without user namespaces
// it cannot (and the caller skips). `passed` tells whether the child's run passed,
// `output` what it printed.
struct HiddenRun
{
    bool isPossible = false;
    bool passed = false;
    QByteArray output;
};
HiddenRun runWithFilesHidden(const QStringList &files,
                             const QStringList &folders,
                             const QString &testFunction,
                             const QString &variable,
                             const QString &value,
                             const QString &dataTag = {});

} // namespace Vorel::Test
