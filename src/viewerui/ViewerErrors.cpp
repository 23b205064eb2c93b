/*
 * Hands an error to the installed presenter, or shows a window-modal warning of its own while none
 * is installed.
 */
#include "viewerui/ViewerErrors.h"

#include "widgets/PlainText.h"

#include <QMessageBox>

namespace Vorel {

namespace {

std::function<void(const Error &, QWidget *)> &presenter()
{
    // Built on first use, so a presenter can be installed at any point of the start.
    static std::function<void(const Error &, QWidget *)> shared;
    return shared;
}

} // namespace

void setViewerErrorPresenter(std::function<void(const Error &, QWidget *window)> show)
{
    presenter() = std::move(show);
}

void showViewerError(const Error &error, QWidget *window)
{
    if (presenter()) {
        presenter()(error, window);
        return;
    }
    auto *box =
        new QMessageBox(QMessageBox::Warning, QString(), error.message, QMessageBox::Ok, window);
    usePlainText(*box);
    box->setInformativeText(error.detail);
    // open() returns at once, so the box has to delete itself when it closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

} // namespace Vorel
