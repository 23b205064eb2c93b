#pragma once

#include <QTest>

namespace Vorel::Test {

// Runs the event loop for `ms` while a test watches for something that must not
// happen: a late answer, a stray timer, a bar that has to stay. Work a test waits
// for is waited for by its signal or its result, never by this.
inline void watchNothingHappens(int ms) { QTest::qWait(ms); }

// Runs the event loop for `ms` where the passing of time is itself what is tested: a
// playback rate measured over a span, a peer made to come late.
inline void letTimePass(int ms) { QTest::qWait(ms); }

} // namespace Vorel::Test
