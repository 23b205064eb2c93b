/*
 * Rotates images in up to two asynchronous steps: first it finds the items that would lose
 * quality, then it either rotates at once or opens a question and waits for the answer. Both steps
 * hold the window through a QPointer and stop silently when it is gone, so the callback isn't
 * certain to run.
 */
#include "browser/RotationQuestion.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace Vorel {

void rotateImagesAfterAsking(const QList<QUrl> &items,
                             bool clockwise,
                             QWidget *window,
                             std::function<void(ImageActionOutcome)> done)
{
    // A null window counts as gone too: the check below then returns before anything is rotated.
    QPointer<QWidget> guarded(window);
    findLossyRotations(items, window, [items, clockwise, guarded, done](const QList<QUrl> &lossy) {
        if (!guarded)
            return;
        if (lossy.isEmpty()) {
            rotateImages(items, clockwise, guarded, done);
            return;
        }
        auto *box = new QMessageBox(QMessageBox::Warning, QString(), lossyRotationQuestion(lossy),
                                    QMessageBox::NoButton, guarded);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        QPushButton *turn =
            box->addButton(QMessageBox::tr("Rotate Anyway"), QMessageBox::AcceptRole);
        QPushButton *cancel = box->addButton(QMessageBox::Cancel);
        // Cancel answers both Return and Escape, so rotating with loss takes a deliberate choice.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        QObject::connect(box, &QMessageBox::finished, guarded,
                         [box, turn, items, clockwise, guarded, done](int) {
                             if (!guarded)
                                 return;
                             // The clicked button is compared because the number passed by
                             // finished() is not a dependable answer for custom buttons. Any other
                             // way of closing counts as declining.
                             if (box->clickedButton() == turn)
                                 rotateImages(items, clockwise, guarded, done);
                             else if (done)
                                 done(ImageActionOutcome{});
                         });
        box->open();
    });
}

} // namespace Vorel
