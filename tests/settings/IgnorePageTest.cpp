// The ignore page: applications and pasteboard types, the rows from one aggregate, and
// exactly what the capture compares.
#include "SettingsFixture.h"

#include "foundation/Defaults.h"
#include "foundation/IgnoreDataHelper.h"
#include "foundation/ProgramPresence.h"
#include "testmain/PlantedFifo.h"
#include "settings/IgnoreSettings.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextStream>

using namespace qv;
using namespace qvtest;
using P = SettingsViewKeys::Page;

namespace {

// Plants history items, recorded applications and desktop files, builds the ignore page over them
// and compares its two tables with the lists kept in Defaults. The two are checked in both
// directions: a tick changes the list at once, and a list set from outside changes the ticks of a
// page already built. Type rows are compared as text in table order, "public.png=5" for a type and
// its count. The type rows and the names of applications without a desktop file arrive separately,
// so page() waits for the first and a test that reads such a name waits for presencePending() to
// end.
QStringList ids(const QList<PasteType> &rows)
{
    QStringList out;
    for (const PasteType &r : rows)
        out << QStringLiteral("%1=%2").arg(r.id).arg(r.count);
    return out;
}

struct IgnorePage : SettingsFixture {
    // Each call builds a new page, which reads the store as it is at that moment; a page built
    // earlier is no use after the history has changed.
    std::unique_ptr<IgnoreSettings> page()
    {
        auto p = std::make_unique<IgnoreSettings>(host());
        EXPECT_TRUE(waitUntil([&] { return p->pasteTypesLoaded(); }));
        return p;
    }
    // Also writes the script and the process files below: the bytes go in as given and missing
    // folders are made. A failed ASSERT here leaves this helper but not the test that called it.
    void writeDesktopFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
};

} // namespace

TEST_F(IgnorePage, CountedTypesFollowTheKnownOnesAndKeepTheirExactText)
{
    const auto add = [&](const char *type, int times) {
        for (int i = 0; i < times; ++i)
            addItem({QString::fromUtf8(type)});
    };
    struct Step {
        const char *what;
        std::function<void()> change;
        QStringList rows;
    };
    // The steps share one store, so counts add up from step to step. Known types without any
    // content come first, by identifier, then the counted ones from the highest count down. In the
    // last step public.rtf has 9 + 1 = 10 with the tab spelling, and the hint has 1 + 3 = 4 under
    // the spelling stored three times.
    const Step steps[] = {
        {"empty history", [] {}, {"com.agilebits.onepassword=0", "public.png=0", "public.utf8-plain-text=0"}},
        {"known and unknown types",
         [&] {
             add("public.png", 5);
             add("public.rtf", 9);
         },
         {"com.agilebits.onepassword=0", "public.utf8-plain-text=0", "public.rtf=9", "public.png=5"}},
        // Spellings that differ only in case or surrounding blanks are one row named by the
        // commonest, as stored; contents without a type make no row.
        {"mixed case, blanks and no type",
         [&] {
             add("public.rtf\t", 1);
             add("X-KDE-PASSWORDMANAGERHINT", 1);
             add("public.utf8-plain-text", 2);
             add("x-kde-passwordManagerHint", 3);
             auto *item = store->viewContext()->insert<HistoryItem>();
             for (const QString &type : {QString(), QStringLiteral("")}) {
                 auto *c = store->viewContext()->insert<HistoryItemContent>();
                 // Two different cases: the null string leaves the type unset, the empty one is
                 // stored as an empty type.
                 if (!type.isNull())
                     c->setType(type);
                 item->addContentsObject(c);
             }
             store->saveViewContext(QStringLiteral("view-context-save"));
         },
         {"com.agilebits.onepassword=0", "public.rtf=10", "public.png=5", "x-kde-passwordManagerHint=4",
          "public.utf8-plain-text=2"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(ids(page()->pasteTypes()), step.rows);
    }
    // A copy of the list, since the page that made it is destroyed at the end of this statement.
    const QList<PasteType> mixed = page()->pasteTypes();
    // Spellings are listed by how often they occur, here 3 before 1, and each keeps its exact case
    // and blanks.
    EXPECT_EQ(mixed[3].spellings(), (QStringList{QStringLiteral("x-kde-passwordManagerHint"), QStringLiteral("X-KDE-PASSWORDMANAGERHINT")}));
    EXPECT_EQ(mixed[1].spellings(), (QStringList{QStringLiteral("public.rtf"), QStringLiteral("public.rtf\t")}));
    EXPECT_EQ(mixed[4].name, QStringLiteral("Plain Text"));
}

TEST(ListedApplications, RecordedOnceInOrderAndRemovedOnRequest)
{
    TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    // Four given, two kept: the empty identifier is dropped and the repeated one stays at its
    // first place.
    IgnoreDataHelper::recordApplications({QStringLiteral("org.kde.kate"), QString(), QStringLiteral("firefox"), QStringLiteral("org.kde.kate")}, d);
    EXPECT_EQ(Defaults::ignoreListedApps.value(), (QStringList{QStringLiteral("org.kde.kate"), QStringLiteral("firefox")}));
    IgnoreDataHelper::removeListedApplications({QStringLiteral("org.kde.kate")}, d);
    // Once removed, an identifier counts as new and goes to the end.
    IgnoreDataHelper::recordApplications({QStringLiteral("org.kde.kate")}, d);
    EXPECT_EQ(Defaults::ignoreListedApps.value(), (QStringList{QStringLiteral("firefox"), QStringLiteral("org.kde.kate")}));
    // The lookup gives the name to show; an application it does not know keeps its row, with an
    // empty name.
    const QList<ListedApp> rows = IgnoreDataHelper::listedApplications(d, [](const QString &id) -> std::optional<QString> {
        return id == QLatin1String("firefox") ? std::optional<QString>(QStringLiteral("Firefox")) : std::nullopt;
    });
    EXPECT_EQ(rows, (QList<ListedApp>{{QStringLiteral("firefox"), QStringLiteral("Firefox")}, {QStringLiteral("org.kde.kate"), QString()}}));
    // With false the entries are taken out, at every place where they stand: a, b, a without a
    // leaves b.
    EXPECT_EQ(IgnoreDataHelper::withEntries({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}, {QStringLiteral("a")}, false),
              QStringList{QStringLiteral("b")});
}

TEST_F(IgnorePage, TypeRowsComeFromTheStoreAndATickIgnoresEveryExactSpelling)
{
    addItem({QStringLiteral("public.utf8-plain-text"), QStringLiteral("x-kde-passwordManagerHint")});
    addItem({QStringLiteral("public.utf8-plain-text"), QStringLiteral("x-kde-passwordManagerHint")});
    addItem({QStringLiteral("public.utf8-plain-text"), QStringLiteral("X-KDE-PasswordManagerHint")});
    addItem({QStringLiteral("public.utf8-plain-text")});
    auto p = page();
    renderTo(*p, QStringLiteral("ignore-types"));
    EXPECT_EQ(ids(p->pasteTypes()), (QStringList{QStringLiteral("com.agilebits.onepassword=0"), QStringLiteral("public.png=0"),
                                                 QStringLiteral("public.utf8-plain-text=4"), QStringLiteral("x-kde-passwordManagerHint=3")}));
    QTableWidget *t = p->typeTable();
    ASSERT_EQ(t->rowCount(), 4);
    // Each row by the MIME name users know, the stored identifier kept with it.
    const struct {
        const char *shown;
        const char *stored;
    } names[] = {{"application/x-com.agilebits.onepassword", "com.agilebits.onepassword"},
                 {"image/png", "public.png"},
                 {"text/plain", "public.utf8-plain-text"},
                 {"x-kde-passwordManagerHint", "x-kde-passwordManagerHint"}};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(t->item(r, 0)->text(), QString::fromLatin1(names[r].shown));
        EXPECT_EQ(t->item(r, 0)->data(Qt::UserRole).toString(), QString::fromLatin1(names[r].stored));
        // Only a row whose text differs from the stored identifier must tell it in the tooltip;
        // the last row shows the identifier itself.
        if (t->item(r, 0)->text() != QLatin1String(names[r].stored)) {
            EXPECT_TRUE(t->item(r, 0)->toolTip().contains(QLatin1String(names[r].stored))) << r;
        }
    }
    EXPECT_EQ(IgnoreSettings::mimeName(QStringLiteral("org.nspasteboard.ConcealedType")), QStringLiteral("x-kde-passwordManagerHint"));
    // Column 2 holds the tick. Setting it in code emits the table's itemChanged as a click would,
    // so the list must be saved by the next line, without an Apply.
    t->item(1, 2)->setCheckState(Qt::Checked); // image/png: stored as the pasteboard type
    EXPECT_EQ(Defaults::ignoredPasteTypes.value(), QStringList{QStringLiteral("public.png")});
    t->item(1, 2)->setCheckState(Qt::Unchecked);
    t->item(3, 2)->setCheckState(Qt::Checked);
    EXPECT_EQ(Defaults::ignoredPasteTypes.value(),
              (QStringList{QStringLiteral("x-kde-passwordManagerHint"), QStringLiteral("X-KDE-PasswordManagerHint")}));
    // Off again: every spelling goes, earlier duplicates too.
    Defaults::ignoredPasteTypes.set({QStringLiteral("public.png"), QStringLiteral("x-kde-passwordManagerHint"),
                                     QStringLiteral("X-KDE-PasswordManagerHint"), QStringLiteral("x-kde-passwordManagerHint")});
    EXPECT_EQ(t->item(3, 2)->checkState(), Qt::Checked);
    t->item(3, 2)->setCheckState(Qt::Unchecked);
    // One tick taken off removes three of the four entries, both spellings and the duplicate.
    EXPECT_EQ(Defaults::ignoredPasteTypes.value(), QStringList{QStringLiteral("public.png")});
    // This row was unticked by hand above; its tick now comes from the list that was set from
    // outside.
    EXPECT_EQ(t->item(1, 2)->checkState(), Qt::Checked);
}

TEST_F(IgnorePage, ApplicationsArePickedByTheirDesktopFilesAndIgnoredByTheirRows)
{
    const QString apps = profile.path() + QStringLiteral("/data/applications");
    // The identifier comes from the path below the applications folder, with a dash for each
    // slash: kde/editor.desktop gives kde-editor. A file elsewhere gives its bare file name, tool.
    // The Link entry and the text that is no desktop entry must be passed over.
    writeDesktopFile(apps + QStringLiteral("/org.example.Notes.desktop"), "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n");
    writeDesktopFile(apps + QStringLiteral("/kde/editor.desktop"), "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n");
    writeDesktopFile(profile.path() + QStringLiteral("/elsewhere/tool.desktop"), "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool\n");
    writeDesktopFile(apps + QStringLiteral("/a-link.desktop"), "[Desktop Entry]\nType=Link\nURL=https://example.com\n");
    writeDesktopFile(profile.path() + QStringLiteral("/not-an-entry.desktop"), "hello\n");
    IgnoreDataHelper::recordApplications({QStringLiteral("firefox")});

    auto p = page();
    testing::internal::CaptureStdout();
    // Six paths add three applications: two are no applications and the last repeats the first.
    // They follow firefox, which was recorded before, in the order picked.
    p->addApplications({apps + QStringLiteral("/org.example.Notes.desktop"), apps + QStringLiteral("/kde/editor.desktop"),
                        profile.path() + QStringLiteral("/elsewhere/tool.desktop"), apps + QStringLiteral("/a-link.desktop"),
                        profile.path() + QStringLiteral("/not-an-entry.desktop"), apps + QStringLiteral("/org.example.Notes.desktop")});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("add app: org.example.Notes"), std::string::npos);
    const QStringList listed{QStringLiteral("firefox"), QStringLiteral("org.example.Notes"), QStringLiteral("kde-editor"), QStringLiteral("tool")};
    EXPECT_EQ(Defaults::ignoreListedApps.value(), listed);
    QTableWidget *t = p->applicationTable();
    ASSERT_EQ(t->rowCount(), 4);
    EXPECT_EQ(t->item(1, 0)->text(), QStringLiteral("Notes"));
    // Whether a program without a desktop file is present is told off the GUI thread.
    ASSERT_TRUE(waitUntil([&] { return !p->presencePending(); }));
    EXPECT_EQ(t->item(0, 0)->text(), QStringLiteral("uninstalled"));
    // Added rows come unticked: adding ignores nothing.
    EXPECT_TRUE(Defaults::ignoredApps.value().isEmpty());
    renderTo(*p, QStringLiteral("ignore-applications"));

    // "Ignore all" appends the others, in table order, after what was there.
    Defaults::ignoredApps.set({QStringLiteral("org.example.Notes"), QStringLiteral("gone")});
    EXPECT_EQ(t->item(1, 2)->checkState(), Qt::Checked);
    p->ignoreAllListed();
    // The entry already there is not repeated, and "gone", which has no row, is kept in its place.
    EXPECT_EQ(Defaults::ignoredApps.value(), (QStringList{QStringLiteral("org.example.Notes"), QStringLiteral("gone"), QStringLiteral("firefox"),
                                                          QStringLiteral("kde-editor"), QStringLiteral("tool")}));

    // "Minus" takes the selected rows out of both lists; nothing selected changes nothing.
    p->removeSelectedApplications();
    EXPECT_EQ(Defaults::ignoreListedApps.value(), listed);
    t->selectRow(1);
    // Adds row 3 to the selection without clearing row 1, so two rows that do not touch are
    // removed together.
    t->setRangeSelected(QTableWidgetSelectionRange(3, 0, 3, 2), true);
    p->removeSelectedApplications();
    EXPECT_EQ(Defaults::ignoreListedApps.value(), (QStringList{QStringLiteral("firefox"), QStringLiteral("kde-editor")}));
    EXPECT_EQ(Defaults::ignoredApps.value(), (QStringList{QStringLiteral("gone"), QStringLiteral("firefox"), QStringLiteral("kde-editor")}));
    EXPECT_EQ(t->rowCount(), 2);

    // Empties the whole list, "gone" included, though it has no row to untick; the rows themselves
    // stay.
    p->ignoreNone();
    EXPECT_TRUE(Defaults::ignoredApps.value().isEmpty());
    t->item(0, 2)->setCheckState(Qt::Checked);
    EXPECT_EQ(Defaults::ignoredApps.value(), QStringList{QStringLiteral("firefox")});
}

TEST_F(IgnorePage, ProgramsWithoutADesktopFileAndTheProgramItselfAreNamedNotCalledUninstalled)
{
    // A terminal that has no desktop file: its copies carry its window class.
    const QString bin = profile.path() + QStringLiteral("/bin");
    writeDesktopFile(bin + QStringLiteral("/qvtest-term"), "#!/bin/sh\n");
    QFile::setPermissions(bin + QStringLiteral("/qvtest-term"), QFile::ReadOwner | QFile::ExeOwner);
    // A script run by an interpreter, whose window class is the script's name.
    QProcess script;
    // The argument after the -c script becomes $0, so the shell's command line carries the
    // script's path though no such file is needed. The trailing ":" keeps the shell from replacing
    // itself with sleep, its last command otherwise, which would lose that command line.
    script.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30; :"), QStringLiteral("/opt/tools/qvtest-field.py")});
    ASSERT_TRUE(script.waitForStarted());
    const QByteArray path = qgetenv("PATH");
    // From here a search of PATH finds just the planted program. The shell had to start first,
    // since it needs the old PATH to find sleep. PATH is put back only once the answer is in,
    // because the worker may read it until then.
    qputenv("PATH", bin.toLocal8Bit());
    // One row for each way to be known: a program on PATH, the program itself, a running script,
    // and none of these. The first and third differ in case from the file and the process, and are
    // still matched and shown as recorded.
    IgnoreDataHelper::recordApplications({QStringLiteral("QVTest-Term"), QStringLiteral("com.pelmoris.quorvella.mac"),
                                          QStringLiteral("Qvtest-field.py"), QStringLiteral("org.example.Removed")});
    addItem({QStringLiteral("public.utf8-plain-text"), QStringLiteral("com.pelmoris.quorvella.mac")});
    auto p = page();
    // Told off the GUI thread: the name cells wait for the answer.
    ASSERT_TRUE(waitUntil([&] { return !p->presencePending(); }));
    qputenv("PATH", path);
    script.kill();
    script.waitForFinished();
    QTableWidget *t = p->applicationTable();
    ASSERT_EQ(t->rowCount(), 4);
    EXPECT_EQ(t->item(0, 0)->text(), QStringLiteral("QVTest-Term"));
    EXPECT_EQ(t->item(1, 0)->text(), QStringLiteral("Quorvella"));
    EXPECT_EQ(t->item(2, 0)->text(), QStringLiteral("Qvtest-field.py"));
    EXPECT_EQ(t->item(3, 0)->text(), QStringLiteral("uninstalled")); // found nowhere
    renderTo(*p, QStringLiteral("ignore-applications-named"));

    // The program's own mark reads as words; what is stored and compared stays the type.
    QTableWidget *types = p->typeTable();
    // Without this flag a table that lacks the row would pass, as the checks in the loop would not
    // run.
    bool found = false;
    for (int r = 0; r < types->rowCount(); ++r) {
        if (types->item(r, 0)->data(Qt::UserRole).toString() != QLatin1String("com.pelmoris.quorvella.mac"))
            continue;
        found = true;
        EXPECT_EQ(types->item(r, 0)->text(), QStringLiteral("Marked by Quorvella"));
        EXPECT_TRUE(types->item(r, 0)->toolTip().contains(QLatin1String("com.pelmoris.quorvella.mac")));
    }
    EXPECT_TRUE(found);
    p->tabs()->setCurrentIndex(1);
    renderTo(*p, QStringLiteral("ignore-types-own"));
}

// The processes are read on a worker within a deadline: a process folder whose entries
// never answer (a process whose memory is locked; here a FIFO that nobody writes) cannot
// hold the page. It is built at once, the rows found before the hang are named, the
// others "uninstalled" at the deadline; and the next asking finds the worker free again
// once the hang ends.
TEST_F(IgnorePage, AHungProcessReadCannotHoldThePage)
{
    const QString proc = profile.path() + QStringLiteral("/proc");
    writeDesktopFile(proc + QStringLiteral("/100/comm"), "qvtest-running\n");
    // The arguments are separated by zero bytes, at the first of which a plain conversion from the
    // literal would stop, so the length is given: 23 for the path, 1, 6 for the flag, 1, and the
    // literal's own final zero make 32.
    writeDesktopFile(proc + QStringLiteral("/100/cmdline"), QByteArray("/usr/bin/qvtest-running\0--flag\0", 32));
    QDir().mkpath(proc + QStringLiteral("/200"));
    // Both files block, so the read hangs whichever of them it opens first.
    const PlantedFifo comm(proc + QStringLiteral("/200/comm")), cmdline(proc + QStringLiteral("/200/cmdline"));
    // Declared before the page, which therefore goes first; `services` holds only a pointer to it
    // and must have it before host() is called.
    ProgramPresence presence(proc);
    services.programPresence = &presence;
    IgnoreDataHelper::recordApplications({QStringLiteral("QVTest-Running"), QStringLiteral("QVTest-Hidden")});

    // Not through page(), which waits for the type rows: the state right after building would have
    // passed by the time it returned.
    auto p = std::make_unique<IgnoreSettings>(host());
    QTableWidget *t = p->applicationTable();
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_TRUE(p->presencePending());
    EXPECT_EQ(t->item(0, 0)->text(), QString()); // not known yet: neither a name nor "uninstalled"
    QElapsedTimer answered;
    answered.start();
    ASSERT_TRUE(waitUntil([&] { return !p->presencePending(); }));
    // A shorter time would mean that the answer did not come from the deadline. The 100 allow for
    // the clock being started only after the page had asked.
    EXPECT_GE(answered.elapsed(), ProgramPresence::kDeadline.count() - 100) << "answered before the hung read ended";
    EXPECT_EQ(t->item(0, 0)->text(), QStringLiteral("QVTest-Running"));
    EXPECT_EQ(t->item(1, 0)->text(), QStringLiteral("uninstalled"));

    // The hang ends; the worker takes the next question (found at the first process).
    ASSERT_TRUE(waitUntil([&] {
        // Each round releases both files and asks again, as an answer given while the worker is
        // still held may lack the program. A single question gets up to 3000, all rounds together
        // 10000.
        comm.release();
        cmdline.release();
        QSet<QString> found;
        bool done = false;
        presence.query({QStringLiteral("QVTest-Running")}, p.get(), [&](const QSet<QString> &present) {
            found = present;
            done = true;
        });
        waitUntil([&] { return done; }, 3000);
        return found.contains(QStringLiteral("QVTest-Running"));
    }, 10000));
}
