#pragma once

#include "web/SchemeFiles.h"

#include <QApplication>
#include <QTest>

// The main() of a test that makes web views: the engine's flags and our URL schemes must
// be set before the application exists, which QTEST_MAIN does not allow. `flags` go to the
// engine's browser process: "--no-sandbox" (tests may run as root) with "--disable-gpu"
// for pages that need no WebGL, or "--ignore-gpu-blocklist" for Mesa's software WebGL.
#define VOREL_WEB_TEST_MAIN(TestClass, flags)                                                      \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);                                              \
        Vorel::registerViewerSchemes();                                                            \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
