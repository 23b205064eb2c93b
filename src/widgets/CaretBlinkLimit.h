#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace Vorel {

// Text carets stop blinking once the user has left the keyboard and mouse alone for
// `timeout`, and blink again at the next key or click, as GTK applications do with
// their cursor-blink timeout: a blinking caret wakes the process twice a second for as
// long as a text window sits in front, which no window at rest should. The caret stays
// shown while it rests. One per application, made by the application object.
class CaretBlinkLimit final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10'000};

    explicit CaretBlinkLimit(std::chrono::milliseconds timeout = defaultTimeout,
                             QObject *parent = nullptr);
    // Gives the blinking back to the application.
    ~CaretBlinkLimit() override;

    bool isResting() const { return m_restingFlashTime > 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rest();
    void wake();

    QTimer m_timer;
    int m_restingFlashTime = 0; // the flash time to give back; 0 while blinking
};

} // namespace Vorel
