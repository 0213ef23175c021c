/*
 * Answers a request for updates with a notice box that points to the package manager; started_
 * only records the launch and is not consulted by a check.
 */
#include "Desktop/UpdateController.h"

#include <QMessageBox>

namespace tallowpin {

void UpdateController::startUpdater()
{
    started_ = true;
}

QString UpdateController::checkTitle()
{
    return QStringLiteral("Check for Updates");
}

QString UpdateController::packageManagerNotice()
{
    return QStringLiteral("Tallowpin is updated through your system's package manager. "
                          "Install updates with your distribution's software updater.");
}

void UpdateController::checkForUpdates(QWidget* parent)
{
    auto* box =
        new QMessageBox(QMessageBox::Information, checkTitle(), packageManagerNotice(), QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("updateNotice"));
    box->setTextFormat(Qt::PlainText);
    // No pointer to the box is kept, so closing it has to free it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

}   // namespace tallowpin
