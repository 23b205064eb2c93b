#include "widgets/ErrorAlert.h"

#include "widgets/FocusReturn.h"
#include "widgets/PlainText.h"

#include <QMessageBox>

namespace Vorel {

void showErrorAlert(const Error &error, QWidget *window)
{
    if (window) {
        auto *box = new QMessageBox(QMessageBox::Warning, QString(), error.message, QMessageBox::Ok,
                                    window);
        usePlainText(*box);
        box->setInformativeText(error.detail);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        FocusReturn::whenFinished(*box, window);
        box->open();
        return;
    }
    QMessageBox box(QMessageBox::Warning, QString(), error.message, QMessageBox::Ok);
    usePlainText(box);
    box.setInformativeText(error.detail);
    FocusReturn::whenFinished(box);
    // layers: nested loop — an alert with no window to be modal to
    box.exec();
}

} // namespace Vorel
