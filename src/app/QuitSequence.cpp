#include "app/QuitSequence.h"

#include "viewerui/ViewerWindowController.h"
#include "widgets/FocusReturn.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The windows whose closing may leave Vorel without one: browsers, viewers,
// animations, remote browsers, Get Info and Settings. The picture-in-picture window
// goes with its viewer.
bool countsAsWindow(const QWidget &widget)
{
    if (!widget.isWindow() || !widget.isVisible() || widget.objectName() == u"pictureInPicture")
        return false;
    return widget.windowType() == Qt::Window || widget.objectName() == u"settingsWindow";
}

} // namespace

QuitSequence::QuitSequence(QObject *parent)
    : QObject(parent)
{
}

QuitSequence::~QuitSequence() = default;

void QuitSequence::watchLastWindow()
{
    // Qt's own quit on the last window would skip the questions about unsaved edits and
    // running transfers; closing the last window asks them itself (below).
    QApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(this);
}

bool QuitSequence::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close || m_isTerminating || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *closing = static_cast<QWidget *>(watched);
    if (!countsAsWindow(*closing))
        return QObject::eventFilter(watched, event);
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other != closing && countsAsWindow(*other))
            return QObject::eventFilter(watched, event); // not the last one
    }
    // The last window: Vorel never runs on with none, so closing it quits, after the
    // questions a quit asks. Cancelling one keeps the window open; once they are
    // answered, the window closes as it would have (saving its layout).
    event->ignore();
    m_closingLast = closing;
    QMetaObject::invokeMethod(this, &QuitSequence::confirm, Qt::QueuedConnection);
    return true;
}

void QuitSequence::confirm()
{
    // Viewer windows with unsaved edits are asked first, one after the other.
    QPointer<QuitSequence> self(this);
    ViewerWindowController::confirmQuit([self](bool proceed) {
        if (self && proceed)
            self->confirmTransfers();
    });
}

void QuitSequence::approve()
{
    // Windows may be closed on the way out; the last one no longer asks.
    m_isTerminating = true;
    if (QWidget *last = std::exchange(m_closingLast, nullptr))
        last->close();
    Q_EMIT approved();
}

void QuitSequence::confirmTransfers()
{
    if (!m_transfers || !m_transfers->hasUnfinishedTransfers()) {
        approve();
        return;
    }
    if (m_quitAsked)
        return; // the question is on screen already
    m_quitAsked = true;
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Transfers are still running"),
                                tr("Transfers are still running"), QMessageBox::NoButton,
                                QApplication::activeWindow());
    box->setInformativeText(
        tr("If you quit now, the transfers are stopped and the items being copied or moved "
           "are left where they were."));
    QPushButton *quit = box->addButton(tr("Quit"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setObjectName(u"transfersRunningAlert"_s);
    box->setWindowModality(Qt::ApplicationModal);
    FocusReturn::show(*box);
    connect(box, &QDialog::finished, this, [this, box, quit] {
        m_quitAsked = false;
        if (box->clickedButton() != quit)
            return;
        // Exit only after the engine has removed its staged copies.
        QPointer<QuitSequence> self(this);
        m_transfers->cancelAllTransfers([self] {
            if (self)
                self->approve();
        });
    });
}

} // namespace Vorel
