// The update page over a real updater fed by the offline release provider: the status
// follows the updater from "no updates" through downloading to "Update Now", failures
// say why, the offered release is not listed twice, rows open and close, the beta
// switch re-checks, and ten quick taps reveal the diagnostics.
#include "MockReleaseProvider.h"
#include "SettingsFixture.h"
#include "UpdaterTestSupport.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "settings/AppUpdateSettings.h"
#include "settings/FloatingDiagnostics.h"
#include "settings/LocalizedChangelogView.h"
#include "settings/PreferencesMenu.h"
#include "settings/ReleaseRow.h"
#include "settings/SettingsViewKeys.h"
#include "testmain/ManualScheduler.h"
#include "updater/AppUpdater.h"
#include "viewkit/MarkdownView.h"
#include "viewkit/MenuRowAction.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QLayout>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace qv;
using namespace qvtest;
using Kind = AppUpdater::StateKind;

namespace {

// One release as a test describes it. setFeed turns a list of these into the JSON feed, so a test
// names just the parts it cares about and rel fills in the rest.
struct FeedRelease {
    QString tag;
    // True lists two assets, the archive and its ".sig" file. False leaves the asset list empty,
    // so the release has nothing to download.
    bool withArchive;
    QString body;
    // When empty, the page address that feedJson wrote for the release stays in place. A test sets
    // it to put another address in html_url.
    QString page;
};
FeedRelease rel(const char *tag, bool withArchive = false, const QString &body = QStringLiteral("Notes"),
                const QString &page = {})
{
    return FeedRelease{QString::fromLatin1(tag), withArchive, body, page};
}

class UpdatePageFixture : public SettingsFixture {
protected:
    UpdatePageFixture()
    {
        root = home.filePath(QStringLiteral(".local/lib/quorvella"));
        exe = updatertest::installCopy(home.path());
        feed = home.filePath(QStringLiteral("feed.json"));
    }

    // Replaces the whole feed file. The releases stand in the feed in the order given, and
    // rowVersions is compared against that same order.
    void setFeed(const QList<FeedRelease> &releases)
    {
        QJsonArray all;
        for (const FeedRelease &r : releases) {
            const QString name = QStringLiteral("quorvella-%1-linux-x86_64.tar.xz").arg(r.tag);
            QList<QPair<QString, QString>> assets;
            if (r.withArchive)
                assets = {{name, QStringLiteral("https://example.org/") + name},
                          {name + QStringLiteral(".sig"), QStringLiteral("https://example.org/") + name + QStringLiteral(".sig")}};
            // feedJson builds a complete feed, an array around a single release. The one object is
            // taken out so that several releases can be joined in one array.
            QJsonObject o = QJsonDocument::fromJson(updatertest::feedJson(r.tag, assets, false, r.body)).array().first().toObject();
            if (!r.page.isEmpty())
                o[QStringLiteral("html_url")] = r.page;
            all.append(o);
        }
        updatertest::writeFile(feed, QJsonDocument(all).toJson());
    }

    // Builds provider, updater and page over the current feed path. It may be called again within
    // a test, as the tap test does for each case, and then replaces all three. Nothing is checked
    // yet: a test calls start or check, or uses the page's own controls.
    AppUpdateSettings &makePage()
    {
        // The old page was built on the old updater, which is replaced below, so the page has to
        // go first.
        page.reset();
        auto p = std::make_unique<MockReleaseProvider>(feed, key.secretKey, scheduler, 4, std::chrono::milliseconds(300));
        // The plain pointer is taken before ownership moves into the config, so that a test can
        // still read the provider's counters.
        provider = p.get();
        AppUpdater::Config c = updatertest::offlineConfig(exe, key.publicKey);
        c.provider = std::move(p);
        c.scheduler = &scheduler;
        // Quitting and relaunching are just recorded, because the real actions would end or
        // duplicate the test process. Relaunch answers true, so the updater sees a successful
        // start.
        c.quit = [this] { ++quits; };
        c.relaunch = [this](const QString &program, QString *) {
            relaunched << program;
            return true;
        };
        updater = std::make_unique<AppUpdater>(std::move(c));
        page = std::make_unique<AppUpdateSettings>(*updater, UserDefaults::standard(), tapClock);
        // Links are collected in opened, so no browser starts and a test can compare the exact
        // addresses.
        page->setLinkOpener([this](const QUrl &url) { opened << url; });
        page->resize(515, 600);
        page->show();
        return *page;
    }

    // Each poll first moves the manual scheduler on by stepMs and then asks pred, so delays
    // measured in scheduler time pass without real waiting. The tap clock is not moved here, so
    // settling cannot change the gap between two taps.
    bool settle(const std::function<bool()> &pred, qint64 stepMs = 100)
    {
        return waitUntil([&] {
            scheduler.advance(stepMs);
            return pred();
        }, 30000);
    }
    // Waits for the first check of a new updater. An updater that has not begun is not checking
    // either, so the outcome is tested as well; otherwise the very first poll could pass. Tests
    // that run a further check wait on isChecking alone.
    bool checked()
    {
        return settle([&] { return updater->lastOutcome() != AppUpdater::Outcome::notChecked && !updater->isChecking(); });
    }

    QStringList rowVersions() const
    {
        QStringList out;
        for (ReleaseRow *r : page->releaseRows())
            out << r->release().versionText();
        return out;
    }
    // isVisibleTo asks whether the widget would show when its window does, so the answer does not
    // depend on the window being on screen. A null widget counts as not shown.
    static bool shown(QWidget *w) { return w && w->isVisibleTo(w->window()); }

    QTemporaryDir home;
    QString root, exe, feed;
    // Both halves must come from the same pair: the provider gets the secret key and the updater's
    // config the public one.
    updatertest::KeyPair key = updatertest::makeKeyPair();
    // Shared by the provider and the updater, so one advance moves the time of both.
    ManualScheduler scheduler;
    // The page's taps are timed on a clock of their own, which moves only when a test says.
    ManualScheduler tapClock;
    // Not owned: the object belongs to the updater's config, and makePage sets this pointer anew
    // along with the updater.
    MockReleaseProvider *provider = nullptr;
    // Members are destroyed in reverse order, so the page goes before the updater it refers to,
    // and the updater before the scheduler it points to. Keep this order when adding members.
    std::unique_ptr<AppUpdater> updater;
    std::unique_ptr<AppUpdateSettings> page;
    QList<QUrl> opened;
    int quits = 0;
    QStringList relaunched;
};

} // namespace

TEST_F(UpdatePageFixture, UpToDateListsEveryReleaseAndOffersNothing)
{
    setFeed({rel("1.0.0"), rel("0.9.0")});
    AppUpdateSettings &p = makePage();
    updater->start();
    ASSERT_TRUE(checked());
    EXPECT_EQ(updater->lastOutcome(), AppUpdater::Outcome::upToDate);
    EXPECT_EQ(p.statusTitle()->text(), QStringLiteral("No Updates Available"));
    // The window's title for this page (qv://settings/appUpdates) says what the page is,
    // never that an update is there while the page says there is none.
    const QString title = SettingsViewKeys(SettingsViewKeys::Page::appUpdates).title();
    EXPECT_FALSE(title.contains(QLatin1String("Available"), Qt::CaseInsensitive)) << title.toStdString();
    // A title equal to its own lookup key would mean that no text was found for it.
    EXPECT_NE(title, QStringLiteral("settings_appupdates"));
    // The element type is spelled out because the accessors return different widget classes, from
    // which a braced list could not deduce a common type.
    for (QWidget *w : std::initializer_list<QWidget *>{p.moreInfoButton(), p.updateNowButton(), p.progressButton(),
                                                       p.spinner(), p.errorLabel(), p.statusNotes()})
        EXPECT_FALSE(shown(w)) << w->objectName().toStdString();
    EXPECT_EQ(rowVersions(), (QStringList{QStringLiteral("1.0.0"), QStringLiteral("0.9.0")}));
    renderTo(p, QStringLiteral("update-up-to-date"));
}

TEST_F(UpdatePageFixture, FollowsTheDownloadToUpdateNowAndInstalls)
{
    setFeed({rel("1.2.0", true, QStringLiteral("## What is new\n\n- **Faster** search\n- [Details](https://example.org/1.2.0)")),
             rel("1.1.0", false, QStringLiteral("Older notes")),
             rel("1.0.0")});
    AppUpdateSettings &p = makePage();
    QList<Kind> seen;
    QStringList percents;
    bool rendered = false;
    // Connected before start, so that no state is missed. The expectations run inside the signal
    // because these states have passed by the time checked returns. Qt calls direct connections in
    // the order they were made, so whatever the page connected while it was built has already run.
    QObject::connect(updater.get(), &AppUpdater::stateChanged, &p, [&] {
        seen << updater->stateKind();
        if (updater->stateKind() == Kind::newVersionDetected) {
            EXPECT_TRUE(shown(p.spinner()));
        }
        if (updater->stateKind() == Kind::downloading) {
            EXPECT_TRUE(shown(p.progressButton()));
            EXPECT_FALSE(p.progressButton()->isEnabled());
            EXPECT_FALSE(shown(p.updateNowButton()));
            percents << p.progressButton()->text();
            // The expected text is the number followed by a percent sign: at 42 it is "42%".
            EXPECT_EQ(p.progressButton()->text(), QStringLiteral("%1%").arg(updater->progressPercent()));
            // One picture is enough, and it is taken part way, since 0 and 100 would not show a
            // partly filled bar.
            if (!rendered && updater->progressPercent() > 0 && updater->progressPercent() < 100) {
                rendered = true;
                renderTo(p, QStringLiteral("update-downloading"));
            }
        }
    });
    updater->start();
    ASSERT_TRUE(checked());
    // There is no further settle after checked, so this also requires that a check stays open
    // until its download has finished.
    ASSERT_EQ(updater->stateKind(), Kind::downloaded) << updater->lastErrorText().toStdString();
    EXPECT_TRUE(seen.contains(Kind::newVersionDetected));
    EXPECT_TRUE(seen.contains(Kind::downloading));
    EXPECT_FALSE(percents.isEmpty());

    EXPECT_EQ(p.statusTitle()->text(), QStringLiteral("New Version Available 1.2.0"));
    EXPECT_TRUE(shown(p.updateNowButton()));
    EXPECT_FALSE(shown(p.progressButton()));
    EXPECT_FALSE(shown(p.spinner()));
    // The offered release's notes stand in the status, and it is not listed again.
    ASSERT_TRUE(waitUntil([&] { return p.statusNotes()->hasNotes(); }));
    // The body has "**Faster** search". The words are adjacent in the plain text only if the
    // Markdown was rendered and the asterisks are gone.
    EXPECT_TRUE(p.statusNotes()->notes()->toPlainText().contains(QStringLiteral("Faster search")));
    EXPECT_EQ(rowVersions(), (QStringList{QStringLiteral("1.1.0"), QStringLiteral("1.0.0")}));
    // More Info opens the release's https page.
    ASSERT_TRUE(shown(p.moreInfoButton()));
    QTest::mouseClick(p.moreInfoButton(), Qt::LeftButton);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/releases/1.2.0"))}));
    renderTo(p, QStringLiteral("update-ready"));

    // The gear menu announces the waiting update: a dot on the gear, and a first entry of
    // an orange dot, the page's title and the paper plane that opens the update page.
    int pageOpened = 0;
    // The opener is static, so it applies to every PreferencesMenu and not just to the one made
    // below.
    PreferencesMenu::setUpdatePageOpener([&] { ++pageOpened; });
    PreferencesMenu gear(updater.get());
    EXPECT_TRUE(gear.showsBadge());
    gear.rebuild();
    // popup returns at once, unlike exec, so the test goes on while the menu is open. The events
    // are processed before the row is looked up and clicked.
    gear.gearMenu()->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    auto *update = qobject_cast<MenuRowAction *>(gear.gearMenu()->actions().first());
    ASSERT_TRUE(update);
    EXPECT_EQ(update->text(), Localization::localized(QStringLiteral("settings_appupdates")));
    ASSERT_EQ(update->rows().size(), 1);
    QWidget *row = update->rows().first();
    for (const char *part : {"updateDot", "updateSymbol"}) {
        const auto *label = row->findChild<QLabel *>(QString::fromLatin1(part));
        ASSERT_TRUE(label && !label->pixmap().isNull()) << part;
        const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        int orange = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Adds one for each pixel that is more than half opaque and in the orange range.
                // Opaque (255, 149, 0) counts; a red (255, 59, 48) fails on green, and a grey
                // (128, 128, 128) fails on red.
                orange += c.alpha() > 128 && c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 80;
            }
        EXPECT_GT(orange, 4) << part << " is not orange";
    }
    gear.gearMenu()->grab().save(renderDir() + QStringLiteral("/gear-menu-update.png"));
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    EXPECT_FALSE(gear.gearMenu()->isVisible());
    // The menu must be closed right after the click, while the opener may be called later from the
    // event loop, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return pageOpened == 1; }));
    // The stored function refers to the local pageOpened, so it is cleared before that variable
    // goes out of scope.
    PreferencesMenu::setUpdatePageOpener({});

    QTest::mouseClick(p.updateNowButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return quits == 1; }));
    ASSERT_EQ(relaunched.size(), 1);
    // The install really happens, inside the temporary home: the "current" link must now point to
    // a directory named after the new version.
    EXPECT_EQ(QFileInfo(QFile::symLinkTarget(root + QStringLiteral("/current"))).fileName(), QStringLiteral("1.2.0"));
}

TEST_F(UpdatePageFixture, AFailedCheckSaysWhyAndTheDiagnosticsShowIt)
{
    // The archive is listed without its signature: nothing may be installed.
    setFeed({rel("1.2.0")});
    // setFeed adds an archive and its signature together or not at all, so the written feed is
    // read back and its asset list replaced by one that holds the archive alone.
    QJsonArray feedArray = QJsonDocument::fromJson(updatertest::readFile(feed)).array();
    QJsonObject release = feedArray.first().toObject();
    const QString name = QStringLiteral("quorvella-1.2.0-linux-x86_64.tar.xz");
    release[QStringLiteral("assets")] = QJsonArray{QJsonObject{{QStringLiteral("name"), name},
                                                               {QStringLiteral("browser_download_url"), QStringLiteral("https://example.org/") + name},
                                                               {QStringLiteral("content_type"), QStringLiteral("application/x-xz")}}};
    updatertest::writeFile(feed, QJsonDocument(QJsonArray{release}).toJson());
    AppUpdateSettings &p = makePage();
    updater->start();
    ASSERT_TRUE(checked());
    ASSERT_EQ(updater->lastOutcome(), AppUpdater::Outcome::failed);
    EXPECT_TRUE(shown(p.errorLabel()));
    EXPECT_TRUE(p.errorLabel()->text().contains(updater->lastErrorText()));
    // Needed for the line above to mean anything, because every string contains the empty string.
    EXPECT_FALSE(updater->lastErrorText().isEmpty());
    EXPECT_FALSE(shown(p.updateNowButton()));

    // The tap clock stands still here, so the gaps between the taps are zero and all of them fall
    // into one count.
    for (int i = 0; i < AppUpdateSettings::kDiagnosticsTaps; ++i)
        QTest::mouseClick(p.betaRow(), Qt::LeftButton, {}, QPoint(20, p.betaRow()->height() / 2));
    FloatingDiagnostics *d = p.diagnostics();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(shown(d->warning()));
    EXPECT_FALSE(shown(d->panel()));
    QTest::mouseClick(d->toggleButton(), Qt::LeftButton);
    EXPECT_FALSE(shown(d->warning()));
    EXPECT_TRUE(shown(d->lastError()));
    EXPECT_EQ(d->lastError()->text(), QStringLiteral("Last Error: ") + updater->lastErrorText());
    EXPECT_EQ(d->toggleButton()->text(), QStringLiteral("Hide Diagnostics"));
    EXPECT_TRUE(shown(d->noLogs()));
    renderTo(p, QStringLiteral("update-error"));

    // Logs on, a check fills them, Clear Logs empties them.
    QTest::mouseClick(d->enableLogs(), Qt::LeftButton, {}, QPoint(6, d->enableLogs()->height() / 2));
    EXPECT_TRUE(updater->enableDebugInfo());
    QTest::mouseClick(d->checkButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !updater->isChecking(); }));
    EXPECT_GT(d->logs()->count(), 0);
    EXPECT_FALSE(shown(d->noLogs()));
    QTest::mouseClick(d->clearButton(), Qt::LeftButton);
    EXPECT_EQ(d->logs()->count(), 0);
    // Clearing must empty the updater's own record as well as the list that shows it.
    EXPECT_TRUE(updater->debugInfo().isEmpty());
}

// A case with n gaps makes n + 1 taps, so 8 gaps are nine taps and 9 gaps are ten. A gap equal to
// the limit still counts, and one millisecond more starts again. In the fifth case the tap after
// the long gap is number one and 8 more make nine, which is too few although 14 were made in all;
// the last case has one more and reaches ten.
TEST_F(UpdatePageFixture, TenQuickTapsRevealTheDiagnosticsNineDoNot)
{
    setFeed({rel("1.0.0")});
    constexpr int limit = AppUpdateSettings::kTapIntervalMs;
    // The milliseconds before each tap after the first; a gap over the limit starts a new count.
    const struct {
        QList<int> gaps;
        bool revealed;
    } cases[] = {
        {QList<int>(8, 100), false},
        {QList<int>(9, 100), true},
        {QList<int>(9, limit), true},
        {QList<int>(9, limit + 1), false},
        {QList<int>(4, 100) << limit + 1 << QList<int>(8, 100), false},
        {QList<int>(4, 100) << limit + 1 << QList<int>(9, 100), true},
    };
    for (int n = 0; n < int(std::size(cases)); ++n) {
        const auto &c = cases[n];
        // A new page for each case starts with no taps counted and no diagnostics. The tap clock
        // keeps its time, which does no harm because the cases are about gaps.
        AppUpdateSettings &p = makePage();
        // Runs one past the last gap, since the first tap has no gap before it.
        for (qsizetype i = 0; i <= c.gaps.size(); ++i) {
            if (i > 0)
                tapClock.advance(c.gaps[i - 1]);
            // Even taps land on the switch and odd ones on the row around it, so ten taps are five
            // of each. Both must feed the same count for the diagnostics to appear.
            QTest::mouseClick(i % 2 ? p.betaRow() : static_cast<QWidget *>(p.betaToggle()), Qt::LeftButton, {},
                              i % 2 ? QPoint(20, p.betaRow()->height() / 2) : QPoint(4, 4));
        }
        EXPECT_EQ(p.diagnostics() != nullptr, c.revealed) << "case " << n;
    }
}

TEST_F(UpdatePageFixture, TheBetaSwitchSetsPrereleasesThenChecks)
{
    setFeed({rel("1.0.0")});
    AppUpdateSettings &p = makePage();
    QList<bool> allowedAtCheck;
    // Notes the setting at the moment a check begins. If the switch started the check before
    // storing the new value, the list would hold the old one.
    QObject::connect(updater.get(), &AppUpdater::checkingChanged, &p, [&] {
        if (updater->isChecking())
            allowedAtCheck << updater->allowPrereleases();
    });
    for (bool expected : {true, false}) {
        QTest::mouseClick(p.betaToggle(), Qt::LeftButton, {}, QPoint(4, 4));
        EXPECT_EQ(Defaults::betaUpdates.value(UserDefaults::standard()), expected);
        // The first check must end before the switch is clicked again, so that each click gets a
        // check of its own.
        ASSERT_TRUE(settle([&] { return !updater->isChecking(); }));
    }
    EXPECT_EQ(allowedAtCheck, (QList<bool>{true, false}));
    // start is not called in this test, so the two requests come from the two clicks.
    EXPECT_EQ(provider->feedRequests, 2);
}

TEST_F(UpdatePageFixture, RowsOpenAndCloseTheirNotesOneByOne)
{
    setFeed({rel("1.0.0", false, QStringLiteral("First **notes**\n\n<script>x()</script>\n")),
             rel("0.9.0", false, QStringLiteral("  \n "))});
    AppUpdateSettings &p = makePage();
    updater->start();
    ASSERT_TRUE(checked());
    ASSERT_EQ(p.releaseRows().size(), 2);
    ReleaseRow *first = p.releaseRows()[0];
    ReleaseRow *second = p.releaseRows()[1];
    EXPECT_EQ(first->chevron()->objectName(), QStringLiteral("chevron.right"));
    // Open, close and open again, which leaves the first row open for the checks below.
    for (bool open : {true, false, true}) {
        QTest::mouseClick(first->header(), Qt::LeftButton);
        EXPECT_EQ(first->showsChangelog(), open);
        EXPECT_EQ(first->chevron()->objectName(), open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
        EXPECT_FALSE(second->showsChangelog());
    }
    ASSERT_TRUE(waitUntil([&] { return first->changelog()->hasNotes(); }));
    const QString text = first->changelog()->notes()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("First"))) << text.toStdString();
    // The body has a script element after the notes, and its content must not turn up as text.
    EXPECT_FALSE(text.contains(QStringLiteral("x()")));
    // Notes of white space only say there are none.
    QTest::mouseClick(second->header(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown(second->changelog()->emptyLabel()); }));
    EXPECT_EQ(second->changelog()->emptyLabel()->text(), QStringLiteral("No Changelog Available"));
    // A new feed keeps the open row open.
    updater->check();
    ASSERT_TRUE(settle([&] { return !updater->isChecking(); }));
    // The same pointer shows that the row widget was kept and not built anew, which is how it
    // stays open.
    EXPECT_EQ(p.releaseRows()[0], first);
    EXPECT_TRUE(first->showsChangelog());
}

TEST_F(UpdatePageFixture, MoreInfoOpensOnlyAnHttpsPage)
{
    setFeed({rel("1.2.0", true, QStringLiteral("Notes"), QStringLiteral("http://example.org/releases/1.2.0"))});
    AppUpdateSettings &p = makePage();
    updater->start();
    ASSERT_TRUE(checked());
    // An update is on offer, so the button is hidden because of the page's plain http address and
    // not for want of a release.
    ASSERT_NE(updater->stateKind(), Kind::none);
    EXPECT_FALSE(shown(p.moreInfoButton()));
    // click works on a hidden button too, since Qt ignores it just for a disabled one. The handler
    // itself must therefore refuse the address.
    p.moreInfoButton()->click();
    EXPECT_TRUE(opened.isEmpty());
}
