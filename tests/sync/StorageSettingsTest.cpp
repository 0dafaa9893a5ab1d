// The storage page: the banded sliders' exact values, the count field, the clears, and the
// sync section that shows the folder and the state.
#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "store/ContentCloudMirror.h"
#include "store/CoreDataManager.h"
#include "store/SyncManager.h"
#include "store/SyncState.h"
#include "sync/StorageSettings.h"
#include "sync/StorageSliders.h"
#include "sync/SyncService.h"
#include "testmain/TestSupport.h"
#include "viewkit/ViewCompat.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <tuple>

using namespace qv;
using namespace qvtest;

// Both directions of the mapping are compared with EXPECT_EQ on raw doubles, so a change in the
// order of the arithmetic can fail this test even when the result looks the same. The tables run
// from position to value, then from value to position, and the labels and the typed count follow.
TEST(StorageSliders, PositionsAndValuesAreTheBandedOnes)
{
    struct Forward {
        double position;
        qint64 days;
        qint64 count;
    };
    // Halfway through the first fifth, position 0.1 gives the middle of 1 and 7 days, 4, and the
    // middle of 10 and 100 items, 55. The right end means no limit: 0 days and a count of -1. A
    // negative position and a NaN give the same no-limit pair, so a bad position cannot turn into
    // a short limit.
    for (const Forward &f : {Forward{0.1, 4, 55}, Forward{0.2, 7, 100}, Forward{1.0, 0, -1}, Forward{0.5, 180, 5499}, Forward{0.0, 1, 10},
                             Forward{0.6000000000000001, 365, 10000}, Forward{0.6, 365, 10000}, Forward{0.9, 730, 549999 /* as double arithmetic yields */},
                             Forward{-0.1, 0, -1}, Forward{std::nan(""), 0, -1}}) {
        SCOPED_TRACE(f.position);
        EXPECT_EQ(StorageSliders::days(f.position), f.days);
        EXPECT_EQ(StorageSliders::count(f.position), f.count);
    }
    struct Inverse {
        qint64 value;
        double days;  // position for that many days
        double count; // position for that many items
    };
    // A count of 21 is 11 of the 90 steps from 10 to 100, so it sits at 11/90 of the first fifth.
    // The value 0 means different things on the two scales: as days it is no limit and gives 1.0,
    // as a count it lies below the first band and gives a position slightly under zero.
    for (const Inverse &i : {Inverse{-1, 1.0, 1.0}, Inverse{21, 0.33333333333333337, (21.0 - 10) / 90 * 0.2},
                             Inverse{365, 0.6000000000000001, (365.0 - 100) / 900 * 0.2 + 0.2}, Inverse{100000, 1.0, 0.8},
                             Inverse{0, 1.0, (0.0 - 10) / 90 * 0.2}}) {
        SCOPED_TRACE(i.value);
        EXPECT_EQ(StorageSliders::timePosition(i.value), i.days);
        EXPECT_EQ(StorageSliders::storagePosition(i.value), i.count);
    }
    // Mend: a stored count above 1,000,000 sits at the end of the last band, where the
    // slider means 999,999, never 10.
    EXPECT_LT(StorageSliders::storagePosition(2000000), 1.0);
    EXPECT_EQ(StorageSliders::count(StorageSliders::storagePosition(2000000)), 999999);

    // The label takes a position, not a number of days, so 21 days goes through timePosition first
    // and must still read as three whole weeks.
    EXPECT_EQ(StorageSliders::ageLabel(StorageSliders::timePosition(21)), QStringLiteral("3 wk"));
    EXPECT_EQ(StorageSliders::ageLabel(StorageSliders::timePosition(365)), QStringLiteral("1 yr"));
    EXPECT_EQ(StorageSliders::ageLabel(1.0), Localization::localized(QStringLiteral("never")));

    struct Typed {
        const char *text;
        std::optional<qint64> stored;
    };
    // An empty optional means the text is refused. The least count accepted is 10, -1 is the one
    // negative number let through because it stands for unlimited, and spaces around a number are
    // ignored.
    for (const Typed &t : {Typed{"500", 500}, Typed{"10", 10}, Typed{"-1", -1}, Typed{"5", {}}, Typed{"0", {}}, Typed{"-5", {}},
                           Typed{"", {}}, Typed{"abc", {}}, Typed{" 20 ", 20}}) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(StorageSliders::parseCount(QString::fromLatin1(t.text)), t.stored);
    }
}

namespace {

// Builds the page on a real store and sync service inside a temporary profile, while the clears
// and the folder question are replaced by callbacks that only record the call or return a prepared
// answer. The service is installed before persistentContainer() is called, and the page comes last
// because it takes references to both.
struct PageTest : ::testing::Test {
    PageTest()
    {
        CoreDataManager::Options o;
        o.storePath = profile.path() + QStringLiteral("/data/Storage.sqlite");
        o.uiTesting = false;
        o.syncManager = &syncManager;
        store = std::make_unique<CoreDataManager>(o);
        sync = std::make_unique<SyncService>(*store);
        sync->install();
        store->persistentContainer();
        page = std::make_unique<StorageSettings>(StorageSettings::Services{
            *store, *sync, [this](bool f, bool a) { clears << QStringLiteral("once %1 %2").arg(f).arg(a); },
            [this] { clears << QStringLiteral("all"); },
            [this](QWidget *, const QString &) {
                ++asked;
                return chosen;
            }});
        page->resize(560, 760);
        page->show();
        QApplication::processEvents();
    }
    // The resets run in the body so that the page goes while clears, asked and chosen, which its
    // callbacks use, still exist; those members are declared after it and would otherwise be
    // destroyed first. The service holds a reference to the store and so goes before it, and the
    // shared mirror is cleared once all three are gone.
    ~PageTest() override
    {
        page.reset();
        sync.reset();
        store.reset();
        ContentCloudMirror::setShared(nullptr);
    }
    // findChild gives null when no widget has this type and object name, and most callers use the
    // result directly, so the object names set by the page are part of what these tests depend on.
    template <class T> T *child(const char *name) const { return page->findChild<T *>(QLatin1String(name)); }
    // Tests that set a default directly call this before they look at the widgets, so that the
    // page is shown anew with the stored value.
    void reshow()
    {
        page->hide();
        page->show();
        QApplication::processEvents();
    }

    // Declared first and so destroyed last: the store's file lies inside this profile. The sync
    // manager likewise stands before the store, which is given a pointer to it.
    TempProfile profile;
    SyncManager syncManager;
    std::unique_ptr<CoreDataManager> store;
    std::unique_ptr<SyncService> sync;
    std::unique_ptr<StorageSettings> page;
    QStringList clears;
    int asked = 0;
    // The answer the folder question will give. Empty stands for a cancelled dialog, so a test
    // sets it before the click that asks.
    QString chosen;
};

} // namespace

TEST_F(PageTest, WithTheDefaultsBothSlidersSitAtTheirRightEnd)
{
    EXPECT_EQ(child<QSlider>("ageSlider")->value(), StorageSettings::kSliderSteps);
    EXPECT_EQ(child<QSlider>("countSlider")->value(), StorageSettings::kSliderSteps);
    EXPECT_TRUE(child<QLabel>("ageLabel")->text().contains(Localization::localized(QStringLiteral("never"))));
    EXPECT_EQ(child<QLineEdit>("countField")->text(), Localization::localized(QStringLiteral("unlimited")));
    EXPECT_FALSE(child<QLineEdit>("countField")->isEnabled());
    // Showing the page must not write: the sliders are placed from the defaults, and placing them
    // must not count as a move that stores a value.
    EXPECT_FALSE(UserDefaults::standard().hasStoredValue(QStringLiteral("historySize")));
    EXPECT_FALSE(UserDefaults::standard().hasStoredValue(QStringLiteral("autoClearTime")));
}

// Each slider stands in a form of its own in the columns style, its track as wide as the
// scale row under it, so that the dividers mark its fifths at any page width.
TEST_F(PageTest, EachSliderIsAColumnsFormOfItsOwnSpanningItsScale)
{
    // The columns style as the view kit makes it; it must differ from a plain form, or the
    // checks below could not tell a form that was never styled.
    QFormLayout columns, plain;
    ViewCompat::columnsFormStyleCompat(columns);
    const auto styleOf = [](const QFormLayout &f) {
        return std::make_tuple(f.rowWrapPolicy(), f.fieldGrowthPolicy(), int(f.labelAlignment()), int(f.formAlignment()));
    };
    ASSERT_NE(styleOf(columns), styleOf(plain));
    for (const int width : {560, 900}) {
        page->resize(width, 760);
        QApplication::processEvents();
        for (const char *name : {"ageSlider", "countSlider"}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(width));
            auto *slider = child<QSlider>(name);
            QWidget *block = slider->parentWidget();
            QFormLayout *form = nullptr;
            // findChildren also returns nested layouts, while indexOf looks only at a form's
            // direct items, so this finds the form that holds the slider itself.
            for (QFormLayout *f : block->findChildren<QFormLayout *>())
                if (f->indexOf(slider) >= 0)
                    form = f;
            ASSERT_TRUE(form) << "the slider is in no form";
            EXPECT_EQ(form->rowCount(), 1) << "the form holds more than the slider";
            EXPECT_EQ(styleOf(*form), styleOf(columns)) << "the slider's form is not in the columns style";
            ASSERT_GE(block->layout()->count(), 2);
            // The scale row is taken to be the last item of the block's layout. widget() is null
            // if that item is a layout or a spacer, hence the check that follows.
            const QWidget *scale = block->layout()->itemAt(block->layout()->count() - 1)->widget();
            ASSERT_TRUE(scale);
            EXPECT_GT(slider->width(), width / 2);
            // Both widgets have the block as their parent, so their geometries use the same
            // coordinates and can be compared directly.
            EXPECT_EQ(slider->geometry().left(), scale->geometry().left());
            EXPECT_EQ(slider->geometry().right(), scale->geometry().right());
        }
    }
}

TEST_F(PageTest, MovingASliderWritesItsValueAndPressingWithoutMovingWritesNothing)
{
    auto *age = child<QSlider>("ageSlider");
    age->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(Defaults::autoClearTime.value(), 1);
    age->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(Defaults::autoClearTime.value(), 0);

    // A count typed into the field, far above the last band, survives a touch of the slider.
    Defaults::historySize.set(2000000);
    reshow();
    auto *count = child<QSlider>("countSlider");
    EXPECT_EQ(child<QLineEdit>("countField")->text(), QStringLiteral("2000000"));
    // 2000000 places the handle just short of the right end, so six pixels in from the edge hits
    // the handle. A press on the groove could move the slider, and any move would replace the
    // typed count with one the slider can express, at most 999999.
    const QPoint handle(count->width() - 6, count->height() / 2);
    QTest::mousePress(count, Qt::LeftButton, {}, handle);
    QTest::mouseRelease(count, Qt::LeftButton, {}, handle);
    EXPECT_EQ(Defaults::historySize.value(), 2000000);
    // Moving it does write; to the right end it is unlimited and the field is disabled.
    count->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(Defaults::historySize.value(), 10);
    count->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(Defaults::historySize.value(), -1);
    EXPECT_FALSE(child<QLineEdit>("countField")->isEnabled());
    // One page step down from unlimited must give a real count again and stay within the last
    // fifth, which starts at 100000.
    count->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_GE(Defaults::historySize.value(), 100000);
}

TEST_F(PageTest, TheCountFieldTakesItsValueWhenEditingFinishes)
{
    Defaults::historySize.set(300);
    reshow();
    auto *field = child<QLineEdit>("countField");
    ASSERT_TRUE(field->isEnabled());
    QStringList stored;
    // Connected after 300 was set, so the list holds only what the typing below stores.
    QObject::connect(&UserDefaults::standard(), &UserDefaults::changed, [&](const QString &name) {
        if (name == QLatin1String("historySize"))
            stored << QString::number(Defaults::historySize.value());
    });
    struct Case {
        const char *typed;
        qint64 after;
    };
    for (const Case &c : {Case{"500", 500}, Case{"5", 500}, Case{"0", 500}, Case{"-5", 500}, Case{"letters", 500}, Case{"-1", -1}}) {
        SCOPED_TRACE(c.typed);
        // An unlimited count disables the field, and a disabled field takes no keys. Enabling it
        // here keeps the cases independent of their order.
        field->setEnabled(true);
        field->setFocus();
        // Selecting everything makes the typed text replace the old one; otherwise 500 would be
        // added to the existing 300.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(Defaults::historySize.value(), stored.isEmpty() ? 300 : stored.last().toLongLong()); // nothing per keystroke
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(Defaults::historySize.value(), c.after);
    }
    // Exactly two writes: the four refused entries leave 500 in place without storing it again.
    EXPECT_EQ(stored, (QStringList{QStringLiteral("500"), QStringLiteral("-1")}));
}

TEST_F(PageTest, TheClearButtonsUseTheToggles)
{
    child<QCheckBox>("clearWithAlias")->click();
    EXPECT_TRUE(Defaults::clearWithAlias.value());
    child<QPushButton>("clearOnce")->click();
    child<QCheckBox>("clearFavorites")->click();
    child<QPushButton>("clearOnce")->click();
    child<QPushButton>("clearAll")->click();
    // The first number is the favorites toggle and the second the alias toggle, each read at the
    // moment of the click. Clearing all takes neither.
    EXPECT_EQ(clears, (QStringList{QStringLiteral("once 0 1"), QStringLiteral("once 1 1"), QStringLiteral("all")}));
}

TEST_F(PageTest, SyncStaysOffUntilAFolderIsChosenAndTheSwitchIsOn)
{
    auto *toggle = child<QCheckBox>("syncSwitch");
    auto *status = child<QLabel>("syncStatus");
    auto *activity = child<QLabel>("syncSummary");
    // The switch says what it turns on.
    EXPECT_EQ(toggle->text(), Localization::localized(QStringLiteral("iCloudSync")));
    // The setting's default is on, but without a folder there is no sync.
    EXPECT_TRUE(Defaults::isCloudSyncEnabled.value());
    // The switch shows whether sync can run, not the bare setting, which is on here while the
    // folder is missing.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(status->text(), Localization::localized(QStringLiteral("sync_status_no_folder")));
    EXPECT_FALSE(child<QPushButton>("syncButton")->isEnabled());
    EXPECT_FALSE(store->isCloudKitStoreConfigured());

    // Choosing a folder alone leaves sync off.
    chosen = profile.path() + QStringLiteral("/Sync");
    QDir().mkpath(chosen);
    child<QPushButton>("chooseFolder")->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(child<QLabel>("folderPath")->text(), chosen);
    // The setting read as on before the click and only the folder was missing, so this checks that
    // choosing one does not start sync by itself. The missing quorvella-sync directory below shows
    // that nothing was written to the folder either.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(status->text(), Localization::localized(QStringLiteral("sync_status_off")));
    EXPECT_FALSE(QDir(chosen + QStringLiteral("/quorvella-sync")).exists());

    // The switch turns it on: the folder is attached (the forced sync activates it).
    toggle->click();
    ASSERT_TRUE(waitUntil([&] { return store->isCloudKitStoreConfigured(); }, 10000));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(QDir(chosen + QStringLiteral("/quorvella-sync/v1/devices")).exists());
    ASSERT_TRUE(waitUntil([&] { return status->text() == Localization::localized(QStringLiteral("idle")); }, 10000));
    // What sync did last, in the user's words, never the sync's internal names.
    ASSERT_TRUE(waitUntil([&] { return activity->isVisibleTo(page.get()); }, 10000));
    for (const char *internal : {"CloudKit", "View refresh", "Remote push", "Remote change", "nudge", "export", "import"})
        EXPECT_FALSE(activity->text().contains(QLatin1String(internal), Qt::CaseInsensitive)) << activity->text().toStdString();

    // The state drives the section: syncing disables the button and says so.
    store->syncState().setSyncState(SyncStateValue::syncing());
    ASSERT_TRUE(waitUntil([&] { return status->text() == Localization::localized(QStringLiteral("syncing")); }));
    EXPECT_FALSE(child<QPushButton>("syncButton")->isEnabled());
    EXPECT_EQ(child<QPushButton>("syncButton")->text(), Localization::localized(QStringLiteral("syncing")));
    store->syncState().setSyncState(SyncStateValue::failed(QStringLiteral("disk full")));
    ASSERT_TRUE(waitUntil([&] { return status->text().contains(QLatin1String("disk full")); }));

    // Off stops export and import at once.
    toggle->click();
    ASSERT_TRUE(waitUntil([&] { return !store->isCloudKitStoreConfigured(); }));
    EXPECT_EQ(status->text(), Localization::localized(QStringLiteral("sync_status_off")));
    EXPECT_FALSE(activity->isVisibleTo(page.get())); // nothing is sent or received now
}

TEST_F(PageTest, TurningTheSwitchOnWithoutAFolderAsksForOne)
{
    auto *toggle = child<QCheckBox>("syncSwitch");
    chosen.clear(); // the user cancels
    // The click checks the box first; with no folder given the page has to take that back, and the
    // store stays without sync.
    toggle->click();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(store->isCloudKitStoreConfigured());
    chosen = profile.path() + QStringLiteral("/Shared");
    QDir().mkpath(chosen);
    // A single click is enough this time: it asks, takes the folder and attaches it, with no
    // second click on the switch.
    toggle->click();
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(waitUntil([&] { return store->isCloudKitStoreConfigured(); }, 10000));
    EXPECT_TRUE(toggle->isChecked());
#ifdef QV_TEST_OUTPUT_DIR
    QDir().mkpath(QStringLiteral(QV_TEST_OUTPUT_DIR));
    // Waits for the idle state so that the picture shows a settled page. The result is not
    // checked, so a timeout only changes the picture and does not fail the test.
    waitUntil([&] { return child<QLabel>("syncStatus")->text() == Localization::localized(QStringLiteral("idle")); }, 10000);
    page->grab().save(QStringLiteral(QV_TEST_OUTPUT_DIR "/storage-page.png"));
#endif
}
