#pragma once

// The quick menu's road tests share these: the real program with three copies beside a
// text field of another program, and what a user's desktop tools see of its windows.
#include "ShellProcess.h"
#include "X11Helpers.h"
#include "platform/x11/AtspiAccessibility.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace qmroad {

using namespace qvshell;
using qvx::geometryOf;

inline const QString kOutputDir = QStringLiteral(QV_TEST_OUTPUT_DIR);

inline QString xdotool(const QStringList &args)
{
    return QString::fromUtf8(tool(QStringLiteral("xdotool"), args)).trimmed();
}

inline QString activeWindow()
{
    return xdotool({QStringLiteral("getactivewindow")});
}

// The mapped popup window, by its title.
inline QString popupWindow()
{
    return qvx::searchWindows(qvx::WindowQuery::byName(QStringLiteral("^Quick Menu$"))).value(0);
}

inline void screenshot(const QString &name)
{
    QDir().mkpath(kOutputDir);
    tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), kOutputDir + QLatin1Char('/') + name});
}

// The text of a field of another program (tools/paste_target.cpp) as the program last
// reported it.
inline QString fieldText(qvx::Helper &field)
{
    const QStringList lines = QString::fromUtf8(field.output()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines[i].startsWith(QLatin1String("text:")))
            return lines[i].mid(5);
    return {};
}

// The program with three copies, and a text field of another program holding "x" with
// the caret after it.
struct Road {
    // fieldFirst: the field has the focus before the program starts, so the program
    // never hears that it took it. settings: lines for the profile's settings.
    // `fieldArgs`: the field program's options after its title.
    explicit Road(const QString &target = QStringLiteral("qv_paste_target"), bool fieldFirst = false,
                  const QByteArray &settings = {}, const QStringList &fieldArgs = {})
        : shell(settings)
    {
        if (fieldFirst)
            startField(target, fieldArgs);
        // The caret search's steps go to standard error, shown when a placement fails.
        shell.start({QStringLiteral("--quickmenu-automation-trigger")});
        // Accessibility reads begin once the start-up permission check has run.
        EXPECT_TRUE(shell.waitFor("permission-check"));
        for (const char *text : {"alpha one", "beta two", "gamma three"}) {
            EXPECT_TRUE(copyWithXclip(text));
            EXPECT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == text; }));
        }
        if (!fieldFirst)
            startField(target, fieldArgs);
    }

    void startField(const QString &target, const QStringList &args = {})
    {
        EXPECT_TRUE(field.startAccessibleAndWaitReady(kToolDir + QLatin1Char('/') + target, QStringList{QStringLiteral("qv quick menu field")} + args));
        fieldWindow = qvx::waitForWindow(qvx::WindowQuery::byName(QStringLiteral("qv quick menu field")));
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), fieldWindow});
        EXPECT_TRUE(qvtest::waitUntil([&] { return activeWindow() == fieldWindow; }));
        xdotool({QStringLiteral("type"), QStringLiteral("x")});
        EXPECT_TRUE(qvtest::waitUntil([&] { return field.output().contains("text:x\n"); })) << field.output().constData();
        // As a program the user has been typing in: on the accessibility bus and answering
        // for its focused field (a toolkit builds its accessible objects on the first ask,
        // which a busy machine can stretch past the popup's wait for the caret).
        qv::AtspiAccessibility bus;
        const qint64 pid = field.process().processId();
        EXPECT_TRUE(qvtest::waitUntil([&] {
            const qv::AccessibleElementPtr app = bus.applicationForProcess(pid);
            return app && bus.focusedElement(*app);
        })) << "the field's program never answered on the accessibility bus";
    }

    bool openPopup()
    {
        const qsizetype opens = shell.output().count("quickmenu_open reason=showPanel");
        xdotool({QStringLiteral("key"), QStringLiteral("super+semicolon")});
        return qvtest::waitUntil([&] { return shell.output().count("quickmenu_open reason=showPanel") > opens && !popupWindow().isEmpty(); });
    }
    bool popupClosed()
    {
        return qvtest::waitUntil([] { return popupWindow().isEmpty(); });
    }
    // The field's text as its program last reported it.
    QString fieldText() { return qmroad::fieldText(field); }

    Shell shell;
    qvx::Helper field;
    QString fieldWindow;
};

// A mapped window of the program by its title.
inline QString windowNamed(const QString &title)
{
    return qvx::searchWindows(qvx::WindowQuery::byName(QLatin1Char('^') + title + QLatin1Char('$'))).value(0);
}

// The mapped windows of the program other than the popup, newest last.
inline QStringList otherWindows()
{
    QStringList out;
    const QString popup = popupWindow();
    for (const QString &w : qvx::searchWindows(qvx::WindowQuery::byClass(QStringLiteral("quorvella"))))
        if (w != popup)
            out << w;
    return out;
}

inline void mouseAt(int x, int y)
{
    xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
}

inline void pause(int ms)
{
    qvtest::waitUntil([] { return false; }, ms);
}

// The geometry of a preview window that was not among `before`, once it is mapped and
// has kept its place for a moment: the preview sizes itself again when its content has
// loaded, and moves with its size, so a press at the first place seen could miss it.
inline std::optional<QRect> newPreviewWindow(const QStringList &before)
{
    std::optional<QRect> seen;
    QElapsedTimer still;
    const bool settled = qvtest::waitUntil([&] {
        std::optional<QRect> now;
        for (const QString &w : otherWindows())
            if (const auto g = geometryOf(w); !before.contains(w) && g && g->width() > 200)
                now = g;
        if (!now || now != seen) {
            seen = now;
            still.start();
            return false;
        }
        return still.elapsed() >= 300;
    }, 8000);
    return settled ? seen : std::nullopt;
}

} // namespace qmroad
