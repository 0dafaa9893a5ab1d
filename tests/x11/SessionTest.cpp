// The private X11 session itself: a clipboard set by another program is readable here,
// and the window manager and tray host that later tests rely on are running.
#include "testmain/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {

QByteArray run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, args);
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    // Keep serving our own clipboard while the other program reads it.
    qvtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000);
    return p.readAllStandardOutput();
}

} // namespace

TEST(X11Session, ClipboardTextSetByXclipIsReadByQt)
{
    const QByteArray text = "text from another program \xc3\xa9\xe4\xb8\xad";
    // xclip stays alive to serve the selection; -loops 0 keeps it until the next owner.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write(text);
    xclip.closeWriteChannel();

    QClipboard *cb = QGuiApplication::clipboard();
    ASSERT_TRUE(qvtest::waitUntil([&] { return cb->text() == QString::fromUtf8(text); }, 5000))
        << "clipboard held " << cb->text().size() << " characters";
    EXPECT_TRUE(cb->mimeData()->hasText());
    xclip.kill();
    xclip.waitForFinished();
}

TEST(X11Session, QtClipboardIsReadByXclip)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("written by Qt"));
    QByteArray out;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        out = run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
        return out == "written by Qt";
    }));
}

TEST(X11Session, WindowManagerAndTrayAreRunning)
{
    const QByteArray root = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    EXPECT_TRUE(root.contains("window id")) << root.constData();
    EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
}
