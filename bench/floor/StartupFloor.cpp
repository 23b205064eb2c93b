// The floor of a start: a widgets program that shows one empty window of the browser
// window's size and prints when it is on screen, as Vorel does with
// VOREL_STARTUP_TIMESTAMP set. It links only Qt's widgets, so the difference to Vorel's
// figure is what Vorel itself adds.
//
// With --hold it shows nothing: it connects to the display, prints "holding" and stays
// until it is ended, as a desktop's window manager and panels stay connected between
// two starts of a program.
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>

namespace {

class FirstWindowStamp final : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType()
            && static_cast<QWindow *>(watched)->isExposed()) {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::fprintf(stderr, "first window: %lld\n",
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--hold"))) {
        std::fprintf(stderr, "holding\n");
        return app.exec();
    }
    FirstWindowStamp stamp;
    app.installEventFilter(&stamp);
    QWidget window;
    window.resize(1100, 700);
    window.show();
    return app.exec();
}
