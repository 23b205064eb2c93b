#pragma once

#include <QTest>

#include <cstdio>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// The main() of a test that plays sound. The sound system's client library keeps a
// thread of its own that the multimedia plugin stops from a static destructor, after
// main() returns; under load that stop can race the thread's last loop and abort a run
// whose every test passed. Once the tests have run, the process ends without running
// static destructors: the leak check (in sanitized builds) runs first, output is flushed,
// and the test result is the exit status.
#if defined(__SANITIZE_ADDRESS__)
#define VOREL_SOUND_TEST_LEAK_CHECK() __lsan_do_leak_check()
#else
#define VOREL_SOUND_TEST_LEAK_CHECK()
#endif

#define VOREL_SOUND_TEST_MAIN(TestClass, ApplicationClass)                                         \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        int result = 0;                                                                            \
        {                                                                                          \
            ApplicationClass app(argc, argv);                                                      \
            app.setAttribute(Qt::AA_Use96Dpi, true);                                               \
            TestClass test;                                                                        \
            QTEST_SET_MAIN_SOURCE_PATH                                                             \
            result = QTest::qExec(&test, argc, argv);                                              \
        }                                                                                          \
        VOREL_SOUND_TEST_LEAK_CHECK();                                                             \
        std::fflush(nullptr);                                                                      \
        ::_exit(result);                                                                           \
    }
