/*
 * Shows whether the two permissions are granted and keeps that display current. Each check starts
 * in recheck(), which asks the Permissions service and passes the answer to showState(), and that
 * updates both rows. Checks are started by the constructor, the recheck button, a row's title that
 * has no action, a finished attempt to enable accessibility, and the window becoming active.
 * Answers arrive later and may overlap, so checks are numbered and an outdated answer is dropped.
 */
#include "settings/PermissionsSettings.h"

#include "foundation/Localization.h"
#include "foundation/Trace.h"
#include "platform/Permissions.h"
#include "settings/SettingsForm.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewCompat.h"
#include "viewkit/DerivedPalette.h"

#include <QApplication>
#include <QWindow>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

// Builds the title line with the status text and the grant button, and the description under it.
// It ends in setState(false, {}), so a new row reads as missing, without a button, until the first
// answer.
PermissionRow::PermissionRow(const QString &titleKey, const QString &descriptionKey, const QString &actionTitleKey,
                             QWidget *parent)
    : QWidget(parent)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 6, 0, 6);
    v->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    title_ = new QPushButton(Localization::localized(titleKey), this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setFlat(true);
    title_->setCursor(Qt::PointingHandCursor);
    title_->setIconSize(QSize(18, 18));
    title_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 2px 4px; }"));
    QFont f = title_->font();
    f.setBold(true);
    title_->setFont(f);
    // The action is looked up at the press and not captured, so setState can replace it without
    // connecting again.
    connect(title_, &QPushButton::clicked, this, [this] {
        if (action_)
            action_();
        else
            emit checkRequested();
    });
    top->addWidget(title_);
    top->addStretch(1);
    status_ = secondaryLabel(QString(), this);
    status_->setWordWrap(false);
    top->addWidget(status_);
    button_ = new QPushButton(Localization::localized(actionTitleKey), this);
    button_->setFlat(true);
    button_->setCursor(Qt::PointingHandCursor);
    DerivedPalette::follow(button_, [](const QPalette &from, QPalette &own) {
        own.setColor(QPalette::ButtonText, from.color(QPalette::Link));
    });
    connect(button_, &QPushButton::clicked, this, [this] {
        if (action_)
            action_();
    });
    top->addWidget(button_);
    v->addLayout(top);
    v->addWidget(secondaryLabel(Localization::localized(descriptionKey), this));
    setState(false, {});
}

void PermissionRow::setState(bool granted, std::function<void()> action)
{
    granted_ = granted;
    action_ = std::move(action);
    const QColor color = granted ? QColor(52, 199, 89, 217) : QColor(255, 149, 0, 230);
    title_->setIcon(QIcon(SymbolIcons::tinted(granted ? QStringLiteral("checkmark.circle") : QStringLiteral("exclamationmark.circle"),
                                              QSize(18, 18), color, devicePixelRatioF())));
    // Exactly one of the button and the status text is shown. Granted shows the status, missing
    // with an action shows the button, and missing without one shows the status. The test reads
    // action_ because the parameter has been moved from by now.
    button_->setVisible(!granted && action_);
    status_->setVisible(granted || !action_);
    status_->setText(granted ? settingsText("permissions_enabled") : settingsText("permissions_missing"));
}

QString PermissionRow::statusText() const
{
    // isVisibleTo asks whether the label would show if the row did, so the answer is also right
    // while the page is off screen.
    return status_->isVisibleTo(this) ? status_->text() : button_->text();
}

// Keeps a reference to the host's services, not a copy, so they must outlive the page.
PermissionsSettings::PermissionsSettings(const SettingsPageHost &host, QWidget *parent)
    : QWidget(parent), services_(host.services)
{
    SettingsForm *form = addScrollingForm(this);

    auto *heading = new QLabel(settingsText("permissions_required"));
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    heading->setFont(f);
    form->addWidget(heading);
    form->addWidget(secondaryLabel(settingsText("permissions_required_desc")));

    // Nothing to drop the program into: the desktop keeps no such list (see the text).
    FormSection *quick = form->addSection(settingsText("permissions_quick_add"));
    quickAdd_ = new QWidget;
    quickAdd_->setObjectName(QStringLiteral("quickAdd"));
    auto *quickRow = new QHBoxLayout(quickAdd_);
    quickRow->setContentsMargins(0, 4, 0, 4);
    quickRow->setSpacing(16);
    auto *icon = new QLabel(quickAdd_);
    icon->setPixmap(QApplication::windowIcon().pixmap(72, 72));
    icon->setFixedSize(72, 72);
    quickRow->addWidget(icon, 0, Qt::AlignTop);
    // The text names the button to press, so that button's own title is filled into it.
    quickRow->addWidget(secondaryLabel(settingsText("permissions_quick_add_desc").arg(settingsText("permissions_enable_accessibility")), quickAdd_), 1);
    quick->addRow(quickAdd_);

    FormSection *status = form->addSection(settingsText("permissions_status"));
    accessibility_ = new PermissionRow(QStringLiteral("permissions_accessibility"), QStringLiteral("permissions_accessibility_desc"),
                                       QStringLiteral("permissions_enable_accessibility"));
    accessibility_->setObjectName(QStringLiteral("accessibility"));
    status->addRow(accessibility_);
    // The action title is empty because showState gives this row no action, which keeps its button
    // hidden.
    inputMonitoring_ = new PermissionRow(QStringLiteral("permissions_input_monitoring"),
                                         QStringLiteral("permissions_input_monitoring_desc"), QString());
    inputMonitoring_->setObjectName(QStringLiteral("inputMonitoring"));
    status->addRow(inputMonitoring_);
    for (PermissionRow *row : {accessibility_, inputMonitoring_})
        connect(row, &PermissionRow::checkRequested, this, &PermissionsSettings::recheck);
    auto *line = new QWidget;
    auto *h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    recheck_ = new QPushButton(settingsText("permissions_recheck"));
    recheck_->setObjectName(QStringLiteral("recheck"));
    connect(recheck_, &QPushButton::clicked, this, &PermissionsSettings::recheck);
    h->addWidget(recheck_);
    status->addRow(line);
    form->addStretch();
    // Comes last because without a Permissions service the answer is shown at once, and showState
    // needs both rows to exist.
    recheck();
}

void PermissionsSettings::recheck()
{
    // Each check captures its own number. If check 5 starts while check 4 is still waiting, the
    // answer to 4 finds checks_ at 5 and is dropped, even if it comes in last.
    const int check = ++checks_;
    Permissions *p = services_.permissions;
    if (!p) {
        // With no service to ask, a default State stands in as the answer, and it counts as one in
        // answers_.
        showState(Permissions::State{});
        return;
    }
    // The rows keep what they show until the desktop answers (a busy bus takes seconds);
    // only the answer to the latest check is shown.
    p->check(this, [this, check](const Permissions::State &s) {
        if (check == checks_)
            showState(s);
    });
}

void PermissionsSettings::showState(const Permissions::State &s)
{
    Permissions *p = services_.permissions;
    std::function<void()> enable;
    // The button is offered only if the permission is missing, the desktop can switch it on and
    // there is a service to do it. The result passed back is ignored: a new check follows, so the
    // row shows what the desktop reports.
    if (!s.accessibility && s.canEnableAccessibility && p)
        enable = [this, p] { p->enableAccessibility(this, [this](bool) { recheck(); }); };
    accessibility_->setState(s.accessibility, std::move(enable));
    inputMonitoring_->setState(s.inputMonitoring, {});
    // Dropped answers do not get here, so this can stay behind checks_.
    ++answers_;
    printTrace(QStringLiteral("[Settings] permissions accessibility=%1 inputMonitoring=%2")
                   .arg(s.accessibility ? QStringLiteral("granted") : QStringLiteral("missing"),
                        s.inputMonitoring ? QStringLiteral("granted") : QStringLiteral("missing")));
}

// The watch is set up here because the page's final window is known only once it is shown. Showing
// the page again in the same window keeps the watch it has.
void PermissionsSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The user may come back from the desktop's settings: check again whenever the
    // window becomes active.
    if (QWidget *w = window(); w && w != watchedWindow_) {
        // If the page has moved to another window, the old watch has to go first, or each focus
        // change would be handled twice.
        QObject::disconnect(activeWatch_);
        watchedWindow_ = w;
        // The condition is read again when the focus window changes, and only a turn to active
        // starts a check. watchedWindow_ is a QPointer, so a destroyed window reads as not active.
        activeWatch_ = ViewCompat::onChangeCompat(
            qApp, &QGuiApplication::focusWindowChanged,
            [this] { return watchedWindow_ && watchedWindow_->isActiveWindow(); }, this, [this](bool, bool active) {
                if (active)
                    recheck();
            });
    }
}

} // namespace qv
