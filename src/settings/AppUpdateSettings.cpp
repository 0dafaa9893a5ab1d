/*
 * Shows the updater's state and its releases, and lets the user switch to beta versions, install a
 * finished download or open a release page. The updater's change signals lead to refreshStatus and
 * refreshReleases, which read the updater afresh and adjust the widgets. The beta switch works the
 * other way: through the stored setting to betaChanged, which tells the updater and starts a
 * check. Presses on the switch's row are also counted, to reveal a diagnostics widget.
 */
#include "settings/AppUpdateSettings.h"

#include "foundation/Defaults.h"
#include "foundation/QV.h"
#include "foundation/Scheduler.h"
#include "settings/FloatingDiagnostics.h"
#include "settings/LocalizedChangelogView.h"
#include "settings/ReleaseRow.h"
#include "settings/SettingsBinding.h"
#include "settings/SettingsForm.h"
#include "updater/AppUpdater.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

AppUpdateSettings::AppUpdateSettings(AppUpdater &updater, UserDefaults &defaults, QWidget *parent)
    : AppUpdateSettings(updater, defaults, Scheduler::main(), parent)
{
}

// The updater is held through a QPointer, which turns null if the updater goes first; the refresh
// methods test for that. The defaults and the clock are plain references and must outlive the
// page.
AppUpdateSettings::AppUpdateSettings(AppUpdater &updater, UserDefaults &defaults, Scheduler &clock, QWidget *parent)
    : QWidget(parent), updater_(&updater), defaults_(defaults),
      opener_([](const QUrl &url) { QV::openURL(url.toString(QUrl::FullyEncoded)); }), clock_(clock)
{
    SettingsForm *form = addScrollingForm(this);

    FormSection *betaSection = form->addSection();
    beta_ = addToggle(betaSection, "Beta Updates", bound(Defaults::betaUpdates, defaults), defaults);
    betaRow_ = beta_->parentWidget();
    betaRow_->setObjectName(QStringLiteral("betaRow"));
    // The whole row takes taps: its label lets them through to the row.
    for (QLabel *label : betaRow_->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    betaRow_->installEventFilter(this);
    // A press on the check box goes to the box and not to the row, so both are watched.
    beta_->installEventFilter(this);
    // Taken now so that betaChanged can tell a real change from a notice that repeats the value.
    beta_value_ = beta_->isChecked();
    followSetting(defaults, Defaults::betaUpdates.name(), this,
                  [this] { betaChanged(Defaults::betaUpdates.value(defaults_)); });

    FormSection *status = form->addSection();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("status"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(box);
    title_->setObjectName(QStringLiteral("statusTitle"));
    title_->setTextFormat(Qt::PlainText);
    v->addWidget(title_);
    notes_ = new LocalizedChangelogView(updater, box);
    // Looks opener_ up at the time of the click, so a later setLinkOpener also counts for notes
    // already built.
    notes_->setLinkOpener([this](const QUrl &url) { opener_(url); });
    v->addWidget(notes_);
    controlRow_ = new QWidget(box);
    auto *h = new QHBoxLayout(controlRow_);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    spinner_ = new QProgressBar(controlRow_);
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(60, 8);
    h->addWidget(spinner_);
    progress_ = new QPushButton(controlRow_);
    progress_->setObjectName(QStringLiteral("progress"));
    // Stays disabled: it shows the percentage and has no action.
    progress_->setEnabled(false);
    h->addWidget(progress_);
    updateNow_ = new QPushButton(settingsText("Update Now"), controlRow_);
    updateNow_->setObjectName(QStringLiteral("updateNow"));
    connect(updateNow_, &QPushButton::clicked, this, [this] {
        if (updater_)
            updater_->installDownloaded();
    });
    h->addWidget(updateNow_);
    v->addWidget(controlRow_);
    error_ = new QLabel(box);
    error_->setObjectName(QStringLiteral("updateError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 59, 48));
    error_->setPalette(red);
    v->addWidget(error_);
    moreInfo_ = linkButton(settingsText("More Info..."), box);
    moreInfo_->setObjectName(QStringLiteral("moreInfo"));
    connect(moreInfo_, &QPushButton::clicked, this, [this] {
        // The feed names the page; only an https address is opened.
        if (const QUrl url = updater_ ? updater_->moreInfoUrl() : QUrl(); url.isValid())
            opener_(url);
    });
    v->addWidget(moreInfo_, 0, Qt::AlignLeft);
    status->addRow(box);

    auto *list = new QWidget;
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(12);
    form->addWidget(list);
    form->addStretch();

    connect(&updater, &AppUpdater::stateChanged, this, [this] {
        refreshStatus();
        refreshReleases();
    });
    connect(&updater, &AppUpdater::releasesChanged, this, &AppUpdateSettings::refreshReleases);
    connect(&updater, &AppUpdater::checkFinished, this, &AppUpdateSettings::refreshStatus);
    // Shown directly, because an install failure is not part of the last check's outcome. The next
    // refreshStatus sets the label from that outcome again and so replaces or hides this text.
    connect(&updater, &AppUpdater::installFailed, this, [this](const UpdateError &e) {
        error_->setText(e.description());
        error_->show();
    });
    // The signals tell only of later changes, so the present state is read once here.
    refreshStatus();
    refreshReleases();
}

AppUpdateSettings::~AppUpdateSettings() = default;

SettingsPages::Factory AppUpdateSettings::factory()
{
    return [](const SettingsPageHost &host) -> std::unique_ptr<QWidget> {
        if (!host.services.updater)
            return nullptr;
        return std::make_unique<AppUpdateSettings>(*host.services.updater, host.services.userDefaults());
    };
}

void AppUpdateSettings::setLinkOpener(std::function<void(const QUrl &)> opener)
{
    opener_ = std::move(opener);
}

// Goes by shownVersions_, since the hash has no order of its own.
QList<ReleaseRow *> AppUpdateSettings::releaseRows() const
{
    QList<ReleaseRow *> out;
    for (const QString &version : shownVersions_)
        out << rowByVersion_.value(version);
    return out;
}

// Passes the setting on before the check, so that the check starts with it in place. The answer
// comes back through the updater's signals.
void AppUpdateSettings::betaChanged(bool on)
{
    if (on == beta_value_ || !updater_)
        return;
    beta_value_ = on;
    updater_->setAllowPrereleases(on);
    updater_->check();
}

void AppUpdateSettings::refreshStatus()
{
    if (!updater_)
        return;
    using K = AppUpdater::StateKind;
    const K kind = updater_->stateKind();
    const bool offered = kind != K::none;
    // An offered release may have no version text; the title then goes without it and without the
    // space before it.
    const QString version = updater_->offeredRelease().versionText();
    title_->setText(!offered ? settingsText("No Updates Available")
                             : settingsText("New Version Available")
                                   + (version.isEmpty() ? QString() : QLatin1Char(' ') + version));
    notes_->setVisible(offered);
    notes_->setRelease(offered ? std::optional<Release>(updater_->offeredRelease()) : std::nullopt);
    spinner_->setVisible(kind == K::newVersionDetected);
    progress_->setVisible(kind == K::downloading);
    progress_->setText(settingsText("%lld%").arg(updater_->progressPercent()));
    // Needs both a finished download and an updater that is able to install it.
    updateNow_->setVisible(kind == K::downloaded && updater_->canInstall());
    controlRow_->setVisible(kind == K::newVersionDetected || kind == K::downloading || kind == K::downloaded);
    // A release page that is not an https address is not offered at all.
    moreInfo_->setVisible(offered && updater_->moreInfoUrl().isValid());
    // Up to date and failed are different answers: a failed check says why.
    const bool failed = updater_->lastOutcome() == AppUpdater::Outcome::failed;
    // Read from the last check and not from the state, so an offered release can stand beside the
    // reason why a check failed.
    error_->setText(failed ? settingsText("check_update_failed").arg(updater_->lastErrorText()) : QString());
    error_->setVisible(failed);
}

// Brings the rows in line with the feed and keeps those whose version is still listed. Going from
// 2.1, 2.0 to 2.2, 2.1, the row of 2.0 is deleted and that of 2.1 taken out of the layout; then
// 2.2 is built and added, and 2.1 is added after it.
void AppUpdateSettings::refreshReleases()
{
    if (!updater_)
        return;
    const QList<Release> listed = updater_->listedReleases();
    QStringList versions;
    for (const Release &r : listed)
        versions << r.versionText();
    // The same versions in the same order leave the rows untouched, even if other details of a
    // release have changed.
    if (versions == shownVersions_)
        return;
    for (auto it = rowByVersion_.begin(); it != rowByVersion_.end();) {
        if (!versions.contains(it.key())) {
            delete it.value();
            it = rowByVersion_.erase(it);
        } else {
            // Only leaves the layout; the widget lives on and is put back below at its new place.
            rows_->removeWidget(it.value());
            ++it;
        }
    }
    for (const Release &r : listed) {
        // A version new to the hash gets a null pointer here, the sign that its row has yet to be
        // built.
        ReleaseRow *&row = rowByVersion_[r.versionText()];
        if (!row)
            row = new ReleaseRow(*updater_, r, [this](const QUrl &url) { opener_(url); });
        rows_->addWidget(row);
    }
    shownVersions_ = versions;
}

// Counts presses that follow one another closely. The gap is measured from the previous press, not
// the first: 600 ms still continues the count, 601 ms starts again at 1, so ten counted presses
// may take up to 9 x 600 = 5400 ms.
void AppUpdateSettings::tapBetaRow()
{
    const std::chrono::milliseconds now = clock_.now();
    if (!lastTap_ || now - *lastTap_ > std::chrono::milliseconds(kTapIntervalMs))
        taps_ = 0;
    lastTap_ = now;
    // The count goes up before diagnostics_ is looked at; once the widget exists, further presses
    // only raise the number and no second one is made.
    if (++taps_ < kDiagnosticsTaps || diagnostics_)
        return;
    diagnostics_ = new FloatingDiagnostics(*updater_, this);
    diagnostics_->show();
}

bool AppUpdateSettings::eventFilter(QObject *watched, QEvent *event)
{
    // Only counts the press; the event is passed on below, so the switch still toggles.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
        && (watched == betaRow_ || watched == beta_))
        tapBetaRow();
    return QWidget::eventFilter(watched, event);
}

} // namespace qv
