#pragma once

#include "guimodel/CommandResponder.h"

#include <QPointer>

namespace Vorel {

class BrowserFrame;

// A browser window's Play Animation command: one animation window per selected
// animatable image, an open one brought forward rather than opened twice.
class PlayAnimationCommand final : public CommandResponder
{
public:
    explicit PlayAnimationCommand(BrowserFrame &frame);
    bool respondsTo(const QString &action) const override;
    void validate(QAction &item) override;
    void perform(const QString &action, const QVariant &argument) override;

private:
    QPointer<BrowserFrame> m_frame;
};

} // namespace Vorel
