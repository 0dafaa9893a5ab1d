#pragma once

// Real programs that sync through a folder, each in a profile of its own and on an X server
// of its own (so that a copy made on one is captured by that one only), spoken to the way a
// user does: xclip for copies, "quorvella get N" and "quorvella clear" for the history.
#include "testmain/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace qvsync {

inline const QString kBinary = QStringLiteral(QV_QUORVELLA_BIN);

// A private X server for a second program.
class SecondDisplay {
public:
    SecondDisplay()
    {
        p_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!p_.waitForStarted(10000))
            return;
        qvtest::waitUntil([&] { return p_.canReadLine(); }, 20000);
        const QByteArray n = p_.readLine().trimmed();
        if (!n.isEmpty())
            display_ = QStringLiteral(":") + QString::fromLatin1(n);
    }
    ~SecondDisplay()
    {
        p_.terminate();
        if (!p_.waitForFinished(5000))
            p_.kill();
        p_.waitForFinished(5000);
    }
    QString display() const { return display_; }

private:
    QProcess p_;
    QString display_;
};

// The program in a profile of its own, with a sync folder chosen and sync on.
class Program {
public:
    // extraSettings: lines added to the [General] section of the profile's settings.
    Program(const QString &home, const QString &syncFolder, const QString &display, const QString &extraSettings = {}) : home_(home)
    {
        for (const char *d : {"config/com.pelmoris.quorvella.mac", "data", "cache", "state", "runtime"})
            QDir().mkpath(home_ + QLatin1Char('/') + QString::fromLatin1(d));
        QFile::setPermissions(home_ + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile settings(home_ + QStringLiteral("/config/com.pelmoris.quorvella.mac/settings.ini"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(QStringLiteral("[General]\ntutorialShownV1=true\ntutorialShownV2=true\nisCloudSyncEnabled=true\nsyncFolderPath=%1\n%2")
                               .arg(syncFolder, extraSettings)
                               .toUtf8());
        env_ = QProcessEnvironment::systemEnvironment();
        for (const char *d : {"config", "data", "cache", "state", "runtime"})
            env_.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(d).toUpper()), home_ + QLatin1Char('/') + QString::fromLatin1(d));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_ + QStringLiteral("/runtime"));
        env_.insert(QStringLiteral("DISPLAY"), display);
        env_.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    ~Program() { stop(); }

    void start()
    {
        startedAt_ = QFileInfo(home_ + QStringLiteral("/out.log")).size();
        p_.setProcessEnvironment(env_);
        p_.setProcessChannelMode(QProcess::MergedChannels);
        p_.setStandardOutputFile(home_ + QStringLiteral("/out.log"), QIODevice::Append);
        p_.start(kBinary, {});
        ASSERT_TRUE(p_.waitForStarted(30000));
    }
    // Waits until the program has started its services (its clipboard watch among them) and
    // has its data ready: a first start makes its sample items after the services started,
    // and a copy made before them would not be the newest item.
    bool waitStarted(int timeoutMs = 30000) const
    {
        return qvtest::waitUntil([&] {
            const QByteArray out = outputSinceStart();
            return out.contains("[StartupMetrics] status-item-shown") && out.contains("\npreloadData\n");
        }, timeoutMs);
    }
    // The orderly end a session sends.
    void stop()
    {
        if (p_.state() == QProcess::NotRunning)
            return;
        p_.terminate();
        if (!p_.waitForFinished(15000))
            p_.kill();
        p_.waitForFinished(5000);
    }
    QString home() const { return home_; }
    // The program's data folder (the store and its content files).
    QString dataFolder() const { return home_ + QStringLiteral("/data"); }
    // What the program wrote, and how it ended when it did (a crash writes nothing).
    QString log() const
    {
        QFile f(home_ + QStringLiteral("/out.log"));
        QString out = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        if (p_.state() == QProcess::NotRunning && p_.exitStatus() == QProcess::CrashExit)
            out += QStringLiteral("[the program was ended by a signal]\n");
        else if (p_.state() == QProcess::NotRunning && p_.exitCode() != 0)
            out += QStringLiteral("[the program ended with status %1]\n").arg(p_.exitCode());
        return out;
    }
    // What the latest start wrote (the log's bytes from where that start began).
    QByteArray outputSinceStart() const
    {
        QFile f(home_ + QStringLiteral("/out.log"));
        return f.open(QIODevice::ReadOnly) && f.seek(startedAt_) ? f.readAll() : QByteArray();
    }
    // A second start of the program with a command, answered by the running one: its output.
    QString run(const QStringList &args) const
    {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(kBinary, args);
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The n-th newest item's text, as "quorvella get n" prints it.
    QString text(int n) const { return run({QStringLiteral("get"), QString::number(n)}); }
    QString newestText() const { return text(1); }
    // The texts of the newest items, as far as "get" answers.
    QStringList texts(int upTo) const
    {
        QStringList out;
        for (int n = 1; n <= upTo; ++n) {
            const QString t = text(n);
            if (t.isEmpty())
                break;
            out << t;
        }
        return out;
    }
    void copy(const QString &text) const
    {
        QProcess xclip;
        xclip.setProcessEnvironment(env_);
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
        xclip.waitForStarted(10000);
        xclip.write(text.toUtf8());
        xclip.closeWriteChannel();
        xclip.waitForFinished(10000);
    }

private:
    QString home_;
    QProcessEnvironment env_;
    QProcess p_;
    qint64 startedAt_ = 0; // the log's size when the running program started
};

} // namespace qvsync
