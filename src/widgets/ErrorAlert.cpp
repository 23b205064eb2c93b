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
    // With no window to be modal to, the alert holds the whole application, but is
    // not waited for: nothing after it depends on its being read.
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), error.message, QMessageBox::Ok);
    usePlainText(*box);
    box->setInformativeText(error.detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    FocusReturn::whenFinished(*box);
    box->open();
}

} // namespace Vorel
