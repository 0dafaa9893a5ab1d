// The tutorial window on a real X server: walked through with real clicks, and opened
// by the real program on the first start of a version, as its two shown flags say.
#include "WindowSearch.h"
#include "X11Helpers.h"
#include "testmain/TestSupport.h"

#include "tutorial/TutorialContentView.h"
#include "tutorial/TutorialIndicators.h"
#include "tutorial/TutorialMedia.h"
#include "tutorial/TutorialMediaView.h"
#include "tutorial/TutorialView.h"
#include "tutorial/TutorialViewModel.h"
#include "tutorial/TutorialWindow.h"
#include "tutorial/TutorialWindowController.h"
#include "viewkit/StyledButton.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QMediaPlayer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Only the xprop check uses the output. A click that fails is noticed by the wait that follows it.
QByteArray tool(const QString &program, const QStringList &args)
{
    return qvx::runToEnd(program, args);
}

// Takes root window coordinates and moves the real pointer there first, so the click goes to
// whatever window is on top at that point.
void clickAt(const QPoint &global)
{
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                                     QStringLiteral("click"), QStringLiteral("1")});
}

// Saves the whole root window as a record for people; no check depends on it.
void screenshot(const QString &name)
{
    const QString dir = QStringLiteral(QV_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), dir + QLatin1Char('/') + name});
}

// The ids of the mapped windows titled "Tutorial".
QStringList visibleTutorialWindows()
{
    // The anchors keep out windows whose title merely contains the word.
    return qvx::searchWindows(qvx::WindowQuery::byName(QStringLiteral("^Tutorial$")));
}

// The real program in a profile of its own; its settings file can be set before a start.
class Program {
public:
    Program()
    {
        for (const char *d : {"config/com.pelmoris.quorvella.mac", "data", "cache", "state", "runtime"})
            QDir().mkpath(dir_.filePath(QString::fromLatin1(d)));
        // The XDG rules want the runtime folder to be accessible to its owner alone, mode 0700.
        QFile::setPermissions(dir_.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, folder] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
                                           {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}})
            env.insert(QString::fromLatin1(name), dir_.filePath(QString::fromLatin1(folder)));
        // An inherited value such as offscreen would keep the program's windows off the X server,
        // where visibleTutorialWindows() looks for them.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p_.setProcessEnvironment(env);
    }
    ~Program() { stop(); }

    QString settingsFile() const { return dir_.filePath(QStringLiteral("config/com.pelmoris.quorvella.mac/settings.ini")); }
    // toString() on the result gives "true" both for a bool and for the text an INI file holds, so
    // the test compares strings.
    QVariant setting(const char *name) const { return QSettings(settingsFile(), QSettings::IniFormat).value(QString::fromLatin1(name)); }
    void setFlags(const QVariantMap &flags)
    {
        // clear() drops what the previous case and the program left, so a flag absent from the map
        // is truly absent. The destructor of s writes the file, before start() is called.
        QSettings s(settingsFile(), QSettings::IniFormat);
        s.clear();
        for (auto it = flags.begin(); it != flags.end(); ++it)
            s.setValue(it.key(), it.value());
    }

    // Starts the program and waits until its services run.
    bool start()
    {
        // Output left from an earlier start already contains the marker and would end the wait
        // below at once.
        out_.clear();
        p_.start(QStringLiteral(QV_QUORVELLA_BIN), {});
        // Output is gathered in out_ across polls, since the marker may arrive split over two
        // reads.
        return p_.waitForStarted() && qvtest::waitUntil([&] { return (out_ += p_.readAllStandardOutput()).contains("services-started"); }, 15000);
    }
    void stop()
    {
        if (p_.state() == QProcess::NotRunning)
            return;
        p_.terminate();
        if (!qvtest::waitUntil([&] { return p_.state() == QProcess::NotRunning; }, 10000)) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }

private:
    // Declared before p_, so the folder is removed only after the process object is gone.
    QTemporaryDir dir_;
    QProcess p_;
    QByteArray out_;
};

} // namespace

TEST(TutorialWindowX11, ClicksWalkThroughEveryStepAndDoneHidesTheWindow)
{
    TutorialViewModel model;
    TutorialWindowController controller(model);
    controller.showTutorial();
    TutorialWindow &w = controller.window();
    // Qt may call the window visible before the X server has mapped it, so both are asked.
    ASSERT_TRUE(qvtest::waitUntil([&] { return w.isVisible() && !visibleTutorialWindows().isEmpty(); }, 10000));
    TutorialIndicators &bar = *w.view()->indicators();
    // Worked out anew for each click, so a button that has moved since is still hit.
    const auto centre = [](QWidget *widget) { return widget->mapToGlobal(widget->rect().center()); };
    // The window manager has placed the window once its frame is known.
    ASSERT_TRUE(qvtest::waitUntil([&] { return w.geometry().top() > 0; }, 5000));
    // A condition that is never true makes this a plain pause of 500 ms.
    qvtest::waitUntil([] { return false; }, 500);
    screenshot(QStringLiteral("tutorial-step-01.png"));

    // The window opens at index 0, so click number n must lead to index n. Waiting for each index
    // keeps the clicks from running ahead of the window.
    for (int step = 1; step < model.allTutorials().size(); ++step) {
        clickAt(centre(bar.nextButton()));
        ASSERT_TRUE(qvtest::waitUntil([&] { return model.selectionIndex() == step; }, 5000)) << "step " << step;
        if (step == 5 || step == 10 || step == 14) {
            qvtest::waitUntil([] { return false; }, 1200); // the marker's slide, the clip's first pictures
            // File names count from one: step 5 is saved as tutorial-step-06.png.
            screenshot(QStringLiteral("tutorial-step-%1.png").arg(step + 1, 2, 10, QLatin1Char('0')));
        }
    }
    EXPECT_FALSE(bar.nextButton()->isVisible());

    // A dot, then previous.
    clickAt(bar.mapToGlobal(bar.dotRect(6).center()));
    // Dots count from zero like the selection, so dot 6 gives index 6 and the previous button then
    // gives 5.
    ASSERT_TRUE(qvtest::waitUntil([&] { return model.selectionIndex() == 6; }, 5000));
    clickAt(centre(bar.previousButton()));
    ASSERT_TRUE(qvtest::waitUntil([&] { return model.selectionIndex() == 5; }, 5000));

    clickAt(bar.mapToGlobal(bar.dotRect(14).center()));
    // The button must be visible before its centre is clicked, or the click would miss it.
    ASSERT_TRUE(qvtest::waitUntil([&] { return bar.doneButton()->isVisible(); }, 5000));
    clickAt(centre(bar.doneButton()));
    EXPECT_TRUE(qvtest::waitUntil([&] { return visibleTutorialWindows().isEmpty(); }, 5000));
    // Closing through Done must also unload the clip, not just hide the window.
    EXPECT_TRUE(model.player().source().isEmpty());
}

TEST(TutorialWindowX11, AStepsClipPlaysInTheWindowWithoutSound)
{
    // The first quick-menu step's clip is a small test picture here.
    QTemporaryDir media;
    for (const char *ext : {"webm", "png"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(QV_TUTORIAL_TEST_MEDIA "/clip.%1").arg(QLatin1String(ext)),
                                media.filePath(QStringLiteral("quickuse.%1").arg(QLatin1String(ext)))));
    // Set before the model and controller exist, so the step's clip is looked up in the temporary
    // folder from the start.
    TutorialMedia::setRoot(media.path());
    TutorialViewModel model;
    TutorialWindowController controller(model);
    controller.showTutorial(TutorialSection::quickMenu(), 0);
    TutorialMediaView &area = *controller.window().view()->content()->media();
    ASSERT_TRUE(qvtest::waitUntil([&] { return area.isShowingVideo(); }, 10000)) << "the clip never showed";
    // A QMediaPlayer without an audio output plays silently.
    EXPECT_EQ(model.player().audioOutput(), nullptr);

    // What the X server shows there: the clip's colour bars, not one flat colour.
    qvtest::waitUntil([] { return false; }, 800);
    const QPoint origin = area.mapToGlobal(QPoint());
    // Window 0 means the whole screen, so this reads the pixels really shown rather than asking
    // the widget to paint itself.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), area.width(), area.height()).toImage();
    QSet<QRgb> colours;
    // Samples every 16th pixel of one row, a third of the way down; an area 480 wide gives 30
    // samples. A flat area yields one colour and an empty grab none, and both fail the check for
    // more than 4.
    for (int x = 0; x < shot.width(); x += 16)
        colours << shot.pixel(x, shot.height() / 3);
    EXPECT_GT(colours.size(), 4) << "the media area is blank";
    screenshot(QStringLiteral("tutorial-clip.png"));
    controller.close();
    // The root is set for the whole process, while the temporary folder goes away with this test,
    // so it must not stay in use.
    TutorialMedia::setRoot(QString());
}

TEST(TutorialWindowX11, TheProgramShowsTheTutorialAtTheFirstStartWhoseFlagsAreNotBothSet)
{
    // One profile serves all cases: only the settings are reset, while data, cache and state carry
    // over.
    Program program;
    struct Case {
        const char *name;
        QVariantMap flags;
        bool shown;
    };
    // The tutorial stays away only when both flags are true; the last case shows that a flag
    // stored as false counts like a missing one.
    const QList<Case> cases{
        {"no flag", {}, true},
        {"both flags", {{QStringLiteral("tutorialShownV1"), true}, {QStringLiteral("tutorialShownV2"), true}}, false},
        {"only the first flag", {{QStringLiteral("tutorialShownV1"), true}}, true},
        {"only the second flag", {{QStringLiteral("tutorialShownV2"), true}}, true},
        {"one flag false", {{QStringLiteral("tutorialShownV1"), true}, {QStringLiteral("tutorialShownV2"), false}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        program.setFlags(c.flags);
        ASSERT_TRUE(program.start());
        if (c.shown) {
            QStringList shown;
            // The assignment inside the condition keeps the ids from the poll that succeeded.
            ASSERT_TRUE(qvtest::waitUntil([&] { return !(shown = visibleTutorialWindows()).isEmpty(); }, 10000)) << "no tutorial window";
            const QString id = shown.first();
            // Confirms that the window belongs to the program. The quotes make the whole class
            // name match, not a part of a longer one.
            EXPECT_TRUE(tool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_CLASS")}).contains("\"quorvella\""));
        } else {
            // Absence can only be seen by giving the window time to appear, here 1.5 s after the
            // services started.
            qvtest::waitUntil([] { return false; }, 1500);
            EXPECT_TRUE(visibleTutorialWindows().isEmpty()) << "shown although both flags were set";
        }
        // Stopped before the flags are read, so the program can no longer be writing them.
        program.stop();
        // Shown or not, the flags say the tutorial has been seen.
        EXPECT_EQ(program.setting("tutorialShownV1").toString(), QStringLiteral("true"));
        // Flags the case left out or set to false must have been written by the program itself.
        EXPECT_EQ(program.setting("tutorialShownV2").toString(), QStringLiteral("true"));
    }
}
