/*
 * Asks for confirmation in a modal message box and passes the answer to a callback.
 */
#include "app/ClearConfirmation.h"

#include "foundation/Localization.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace qv {

void MessageBoxClearConfirmation::ask(const QString &message, const QString &informativeText, std::function<void(Answer)> done)
{
    // ask() returns before the box opens, so the lambda holds its own copies of the texts and the
    // callback; done runs once the box has closed.
    QTimer::singleShot(0, [message, informativeText, done = std::move(done)] {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("Quorvella"));
        box.setText(message);
        box.setInformativeText(informativeText);
        QPushButton *confirm = box.addButton(Localization::localized(QStringLiteral("clear_alert_confirm")), QMessageBox::AcceptRole);
        QPushButton *cancel = box.addButton(Localization::localized(QStringLiteral("clear_alert_cancel")), QMessageBox::RejectRole);
        // Enter and Escape both lead to cancel, so confirming takes a deliberate choice.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
        Answer a;
        a.confirmed = box.clickedButton() == confirm;
        if (done)
            done(a);
    });
}

} // namespace qv
