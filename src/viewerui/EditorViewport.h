#pragma once

#include <functional>

class QObject;
class QPlainTextEdit;

namespace Vorel {

// Calls `shown` with the numbers of the first and last lines (blocks) the editor shows,
// now and whenever it scrolls, for as long as `receiver` lives: highlighters work on
// what is on screen first.
void followVisibleBlocks(QPlainTextEdit *editor,
                         QObject *receiver,
                         std::function<void(int first, int last)> shown);

} // namespace Vorel
