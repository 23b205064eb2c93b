#pragma once

#include <QObject>

class QWidget;

namespace Vorel {

// Gives every control a screen reader can reach a name when its maker gave none: a
// button drawn as an icon alone, a slider or a progress bar is named by its tool tip, a
// text field by its placeholder ("Search") or tool tip, and the clear button Qt puts in
// a text field "Clear". A name set by the program is never replaced; a name given here
// follows the tool tip as it changes. One per application, made by the application
// object, which installs it on itself.
class AccessibleNames final : public QObject
{
    Q_OBJECT
public:
    explicit AccessibleNames(QObject *parent = nullptr);
    ~AccessibleNames() override;

    // Names `widget` (and the actions inside it) now, as the filter does when it is
    // polished or its tool tip changes.
    static void nameWidget(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace Vorel
