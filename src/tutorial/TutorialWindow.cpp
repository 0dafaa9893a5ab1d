/*
 * Wraps the tutorial view in a top-level window that takes its fixed size from the view.
 * CustomizeWindowHint drops the default title bar buttons, so only close and minimise are asked
 * for.
 */
#include "tutorial/TutorialWindow.h"

#include "foundation/Localization.h"
#include "tutorial/TutorialView.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace qv {

TutorialWindow::TutorialWindow(TutorialViewModel &model, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::WindowMinimizeButtonHint),
      view_(new TutorialView(model))
{
    setWindowTitle(Localization::localized(QStringLiteral("tutorial_title")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFixedSize(view_->size());
}

TutorialWindow::~TutorialWindow() = default;

void TutorialWindow::closeEvent(QCloseEvent *event)
{
    // onClose may be unset. The base handler then accepts the event, which hides the window
    // without deleting it.
    if (onClose)
        onClose();
    QWidget::closeEvent(event);
}

} // namespace qv
