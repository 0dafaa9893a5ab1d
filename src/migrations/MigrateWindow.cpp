/*
 * Builds a window with three pages, one per migration state, and switches between them as the
 * state changes. showState() is the one place that sets texts, page and dismissibility, and it
 * remembers the state in shown_. closeEvent() and keyPressEvent() consult shown_ to decide whether
 * the user may end the window, and the button, the close request and the keys all lead to
 * dismiss().
 */
#include "migrations/MigrateWindow.h"

#include "foundation/Localization.h"
#include "migrations/MigrateWindowController.h"
#include "platform/AppIdentity.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

QString text(const char *key)
{
    return Localization::localized(QString::fromLatin1(key));
}

// The size is relative to the label's default font: from 10 points, a scale of 0.85 gives 8.5 and
// a scale of 2.0 gives 20.
QLabel *label(const QString &s, qreal scale, QWidget *parent)
{
    auto *l = new QLabel(s, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    l->setFont(f);
    return l;
}

QLabel *largeTitle(const char *key, QWidget *parent)
{
    QLabel *l = label(text(key), 2.0, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

MigrateWindow::MigrateWindow(Migrations &migrations, MigrateWindowController &controller, QWidget *parent)
    : NonActivatingPanel(parent, Frame::titled)
    , migrations_(migrations)
    , controller_(controller)
{
    setWindowTitle(QString::fromLatin1(kApplicationName));
    setFixedSize(360, 326);

    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    // The theme's icon comes first, then the application's window icon. With neither, the label is
    // left out and the pages move up.
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(kBundleIdentifier));
    if (icon.isNull())
        icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto *iconLabel = new QLabel(this);
        iconLabel->setPixmap(icon.pixmap(90, 90));
        iconLabel->setAlignment(Qt::AlignCenter);
        layout->addWidget(iconLabel);
    }

    // showState() uses the state's number as the page index, so the pages must be added in the
    // order of the enum's values: none, running, done. A page put between them would shift those
    // after it.
    pages_ = new QStackedWidget(this);
    pages_->addWidget(new QWidget(pages_)); // none: nothing below the icon

    auto *running = new QWidget(pages_);
    auto *rl = new QVBoxLayout(running);
    rl->setAlignment(Qt::AlignHCenter);
    runningTitle_ = largeTitle("migrate_upgrading", running);
    rl->addWidget(runningTitle_);
    rl->addSpacing(4);
    QLabel *claim = label(text("migration_data_upgrading_claim"), 0.85, running);
    runningClaim_ = claim;
    claim->setContentsMargins(16, 0, 16, 0);
    // The label takes ownership of the effect, so nothing here has to delete it.
    auto *fade = new QGraphicsOpacityEffect(claim);
    fade->setOpacity(0.8);
    claim->setGraphicsEffect(fade);
    rl->addWidget(claim);
    rl->addSpacing(52);
    auto *bar = new QProgressBar(running);
    bar->setRange(0, 0); // indeterminate
    bar->setTextVisible(false);
    bar->setFixedWidth(180);
    rl->addWidget(bar, 0, Qt::AlignHCenter);
    runningNote_ = label(text("migration_data_upgrading"), 1.0, running);
    rl->addWidget(runningNote_);
    pages_->addWidget(running);

    auto *done = new QWidget(pages_);
    auto *dl = new QVBoxLayout(done);
    dl->setAlignment(Qt::AlignHCenter);
    doneTitle_ = largeTitle("migrate_upgraded", done);
    dl->addWidget(doneTitle_);
    dl->addSpacing(52);
    startButton_ = new QPushButton(text("migrate_start"), done);
    startButton_->setFixedSize(120, 40);
    startButton_->setCursor(Qt::PointingHandCursor);
    // The radius of 20 is half the button's height of 40, which makes the ends full half circles.
    // A change of height needs the radius changed with it.
    startButton_->setStyleSheet(QStringLiteral("QPushButton { background: #0a84ff; color: white; border: none; border-radius: 20px;"
                                               " font-size: 16px; } QPushButton:pressed { background: #0066cc; }"));
    dl->addWidget(startButton_, 0, Qt::AlignHCenter);
    pages_->addWidget(done);
    layout->addWidget(pages_);

    connect(startButton_, &QPushButton::clicked, this, [this] { dismiss(); });
    connect(&migrations_, &Migrations::migrationStateChanged, this, [this](Migrations::MigationState s) { showState(s); });
    // The window is made on first use, when a migration may already be under way. The signal
    // reports later changes only, so the present state is fetched once, after all the widgets it
    // touches exist.
    showState(migrations_.migrationState());
}

void MigrateWindow::showState(Migrations::MigationState state)
{
    shown_ = state;
    // A second run of text recognition upgrades nothing: it says what it does and, at the
    // end, what it did, and its button only closes the window.
    const bool recognition = migrations_.work() == Migrations::Work::textRecognition;
    // The texts are set on every change and not just at creation, because the same window serves
    // later runs, whose work may be of the other kind.
    runningTitle_->setText(text(recognition ? "ocr_reindex_running" : "migrate_upgrading"));
    runningClaim_->setText(text(recognition ? "ocr_reindex_running_claim" : "migration_data_upgrading_claim"));
    runningNote_->setVisible(!recognition);
    // The count of recognised images is read anew on each state change, so the title shown at the
    // end carries the number known at that moment.
    doneTitle_->setText(recognition ? Localization::plural(QStringLiteral("ocr_reindex_done"), migrations_.recognisedImages())
                                    : text("migrate_upgraded"));
    startButton_->setText(text(recognition ? "ocr_reindex_ok" : "migrate_start"));
    pages_->setCurrentIndex(int(state));
    // Only a finished window is the user's to close and to give the keys to.
    setDismissible(state == Migrations::MigationState::done);
}

// Resets the shared state first and then hides the window through its controller, which keeps it
// for another run.
void MigrateWindow::dismiss()
{
    migrations_.setMigrationState(Migrations::MigationState::none);
    controller_.close();
}

QStringList MigrateWindow::shownTexts() const
{
    QStringList out;
    const QWidget *page = pages_->currentWidget();
    // The order is that in which the constructor created the widgets, which matches their order
    // from top to bottom. New texts must be created in their visual order to keep this true.
    for (const QWidget *w : page->findChildren<QWidget *>()) {
        // Visibility is asked relative to the page, so the texts are found even while the window
        // itself is hidden, and a note hidden by showState() is left out.
        if (!w->isVisibleTo(page))
            continue;
        if (const auto *l = qobject_cast<const QLabel *>(w))
            out << l->text();
        else if (const auto *b = qobject_cast<const QPushButton *>(w))
            out << b->text();
    }
    return out;
}

void MigrateWindow::closeEvent(QCloseEvent *event)
{
    // While the work runs the window stays; once it is done, closing it is the button's
    // dismissal (the window is kept for the next showing).
    event->ignore();
    if (shown_ == Migrations::MigationState::done)
        dismiss();
}

void MigrateWindow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // The keypad bit is masked out because Enter on the keypad carries it. Any other modifier, as
    // in Shift+Return, sends the key on to the base class.
    if (shown_ == Migrations::MigationState::done && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
        && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        dismiss();
        return;
    }
    NonActivatingPanel::keyPressEvent(event);
}

} // namespace qv
