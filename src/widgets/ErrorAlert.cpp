#include "widgets/ErrorAlert.h"

#include "widgets/FocusReturn.h"
#include "widgets/PlainText.h"

#include <QMessageBox>

namespace Vorel {

void showErrorAlert(const Error &error, QWidget *window)
{
    // A sheet on the window that asked; with none, the alert holds the whole
    // application. Neither is waited for: nothing after it depends on its being read.
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), error.message, QMessageBox::Ok,
                                window);
    usePlainText(*box);
    box->setInformativeText(error.detail);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    FocusReturn::show(*box, window);
}

} // namespace Vorel
