/*
 * Builds a small About box and an About settings page; both show the program's name and version,
 * and the page can also run an update check. The page looks at its host's services while it is
 * being built and leaves out the controls whose service is absent. A check disables its button,
 * shows a waiting text and hands the updater a callback, which later writes the outcome and its
 * colour into the same label. The acknowledgements open in a window of their own that the page
 * creates on demand.
 */
#include "settings/AboutSettings.h"

#include "foundation/Localization.h"
#include "foundation/QV.h"
#include "foundation/Trace.h"
#include "platform/AppIdentity.h"
#include "settings/Acknowledgements.h"
#include "settings/GeneralSettings.h"
#include "settings/SettingsForm.h"
#include "updater/AppUpdater.h"
#include "viewkit/TextStyles.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

// Both addresses are escaped so that an ampersand or a quote in them cannot break the href
// attribute. They go into a single arg() call, which fills both places in one pass; chained calls
// would search the first address for place markers too.
QString About::credits()
{
    // The links are the program's own addresses, never text from outside.
    return QStringLiteral("<p align=\"center\"><a href=\"%1\">Social</a> <a href=\"%2\">Support</a></p>")
        .arg(QV::websiteAddress().toHtmlEscaped(), QV::supportMailAddress().toHtmlEscaped());
}

// Shows the box without waiting for it: show() returns at once, and the box deletes itself when
// closed. No pointer to it is kept, so a second call while one is open makes another.
void About::openAbout(QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(settingsText("about"));
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<b>%1</b> %2")
                     .arg(QString::fromLatin1(kApplicationName),
                          GeneralInfo::versionText(QString::fromLatin1(kApplicationVersion), QString::fromLatin1(kApplicationBuild))
                              .toHtmlEscaped()));
    box->setInformativeText(credits());
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    box->show();
    box->raise();
    box->activateWindow();
}

// Keeps a reference to the host's services, not a copy, so these must outlive the page.
AboutSettings::AboutSettings(const SettingsPageHost &host, QWidget *parent)
    : QWidget(parent), services_(host.services)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(24, 24, 24, 16);
    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(128, 128));
    icon->setFixedSize(128, 128);
    header->addWidget(icon);
    header->addSpacing(32);
    auto *details = new QVBoxLayout;
    details->setSpacing(6);
    auto *name = new QLabel(QString::fromLatin1(kApplicationName), this);
    QFont f = name->font();
    f.setPointSizeF(f.pointSizeF() * 1.7);
    name->setFont(f);
    details->addWidget(name);
    QLabel *version = secondaryLabel(
        GeneralInfo::versionText(QString::fromLatin1(kApplicationVersion), QString::fromLatin1(kApplicationBuild)), this);
    version->setObjectName(QStringLiteral("version"));
    details->addWidget(version);
    // Without an updater neither the button nor the result label is made: check_ and result_ stay
    // null, and their accessors return null. checkForUpdates tests the same condition before it
    // touches them.
    if (services_.updater) {
        auto *row = new QHBoxLayout;
        check_ = new QPushButton(settingsText("check_update"), this);
        check_->setObjectName(QStringLiteral("checkUpdate"));
        connect(check_, &QPushButton::clicked, this, &AboutSettings::checkForUpdates);
        row->addWidget(check_);
        row->addStretch(1);
        details->addLayout(row);
        result_ = secondaryLabel(QString(), this);
        result_->setObjectName(QStringLiteral("checkResult"));
        result_->hide();
        details->addWidget(result_);
    }
    QLabel *copyright = secondaryLabel(settingsText("about_copyright"), this);
    copyright->setFont(TextStyles::footnote());
    details->addWidget(copyright);
    details->addStretch(1);
    header->addLayout(details, 1);
    v->addLayout(header);

    auto *credits = secondaryLabel(settingsText("acknowledgements_text"), this);
    credits->setFont(TextStyles::footnote());
    v->addStretch(1);
    v->addWidget(credits);
    auto *links = new QHBoxLayout;
    acknowledgements_ = linkButton(settingsText("acknowledgements"), this);
    acknowledgements_->setObjectName(QStringLiteral("acknowledgements"));
    acknowledgements_->setFont(TextStyles::footnote());
    connect(acknowledgements_, &QPushButton::clicked, this, &AboutSettings::showAcknowledgements);
    links->addWidget(acknowledgements_);
    links->addStretch(1);
    if (services_.showTutorial) {
        manual_ = linkButton(settingsText("manual"), this);
        manual_->setObjectName(QStringLiteral("manual"));
        connect(manual_, &QPushButton::clicked, this, [f = services_.showTutorial] { f(QString()); });
        links->addWidget(manual_);
    }
    QPushButton *site = linkButton(settingsText("visit_website"), this);
    connect(site, &QPushButton::clicked, this, [] { QV::openWebsite(); });
    links->addWidget(site);
    QPushButton *mail = linkButton(settingsText("contact_us"), this);
    connect(mail, &QPushButton::clicked, this, [] { QV::openSupportMail(); });
    links->addWidget(mail);
    v->addLayout(links);
}

// The view deletes itself on close and is held through a QPointer, which then turns null, so the
// next click builds a new one.
void AboutSettings::showAcknowledgements()
{
    // One window at a time: a second click brings it back to the front.
    if (!acknowledgementsView_)
        acknowledgementsView_ = new AcknowledgementsView(this);
    acknowledgementsView_->show();
    acknowledgementsView_->raise();
    acknowledgementsView_->activateWindow();
}

void AboutSettings::checkForUpdates()
{
    AppUpdater *updater = services_.updater;
    if (!updater)
        return;
    // Stays off until the callback runs, so that the button cannot start a second check meanwhile.
    check_->setEnabled(false);
    result_->setText(settingsText("check_update_checking"));
    result_->show();
    // The answer may come after the page is gone; the guarded pointer is then null and the
    // callback touches nothing.
    QPointer<AboutSettings> self(this);
    updater->check([self](AppUpdater::Outcome outcome, std::optional<UpdateError> error) {
        if (!self)
            return;
        self->check_->setEnabled(true);
        // Each answer starts from the page's normal text colour, or the red of an earlier failure
        // would stay on a later success.
        QPalette p = self->result_->palette();
        p.setColor(QPalette::WindowText, self->palette().color(QPalette::WindowText));
        switch (outcome) {
        case AppUpdater::Outcome::upToDate:
            self->result_->setText(settingsText("check_update_up_to_date"));
            break;
        case AppUpdater::Outcome::available:
        case AppUpdater::Outcome::downloaded:
            self->result_->setText(settingsText("check_update_found"));
            break;
        case AppUpdater::Outcome::failed:
        // A check that did not take place is shown as a failure as well. The error is optional:
        // without it the message gets an empty reason and the trace says "unknown".
        case AppUpdater::Outcome::notChecked: {
            const QString why = error ? error->description() : QString();
            printTrace(QStringLiteral("updater ") + (error ? UpdateError::kindName(error->kind()) : QStringLiteral("unknown")));
            self->result_->setText(settingsText("check_update_failed").arg(why));
            p.setColor(QPalette::WindowText, QColor(255, 59, 48));
            break;
        }
        }
        self->result_->setPalette(p);
    });
}

} // namespace qv
