#include "app/AppCommand.h"
#include "app/AppDelegate.h"
#include "app/ApplicationActivity.h"
#include "app/Quendle.h"
#include "app/ClearConfirmation.h"
#include "app/ForwardTexts.h"
#include "app/PinnedWindowWiring.h"
#include "app/ShellCommands.h"
#include "app/LazyTextRecognizer.h"
#include "app/StatusItemImage.h"
#include "app/WindowManager.h"
#include "foundation/AppURLScheme.h"
#include "foundation/LibraryMessages.h"
#include "foundation/UserDefaults.h"
#include "platform/AppIdentity.h"
#include "platform/AppPaths.h"
#include "platform/DataFolderLock.h"
#include "platform/SingleInstance.h"
#include "platform/ocr/TesseractLanguages.h"
#include "platform/ocr/TextRecognizerModule.h"
#include "platform/SystemAppearance.h"
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/AtspiThread.h"
#include "platform/x11/X11Permissions.h"
#include "settings/AboutSettings.h"
#include "settings/SettingsPages.h"
#include "platform/x11/X11FrontmostAppTracker.h"
#include "platform/x11/X11GlobalMouseMonitor.h"
#include "platform/x11/X11HotKeyGrabber.h"
#include "platform/x11/X11PasteFocus.h"
#include "platform/x11/X11PasteKeyListener.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11WindowList.h"
#include "platform/x11/X11WindowSystem.h"
#include "platform/x11/XTestKeyPoster.h"
#include "tutorial/TutorialMedia.h"
#include "tutorial/TutorialWindowController.h"
#include "viewkit/AppearanceFollower.h"
#include "foundation/WorkerShutdown.h"
#include "store/CoreDataManager.h"
#include "sync/StorageSettings.h"
#include "sync/SyncService.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void write(FILE *stream, const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
}

QStringList argumentsOf(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

// The image of `get --image FILE` goes where the user said. A regular file (or a new name)
// is replaced whole, so a failed write leaves the old file as it was; anything else the
// user named (a FIFO, a terminal, /dev/stdout) is written into, never replaced by a file.
bool writeImage(const QString &path, const QByteArray &bytes, QString *why)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            *why = QStringLiteral("it is a folder");
            return false;
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(bytes) != bytes.size()) {
            *why = f.errorString();
            return false;
        }
        return true;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        *why = f.errorString();
        return false;
    }
    return true;
}

// A second start, or a script command: hands the arguments to the running instance and
// ends with its answer. The image of `get --image FILE` comes back as bytes and is
// written here, by the user's own command, to the path the user gave.
int forward(const qv::AppCommand &command, const qv::SingleInstance::ForwardResult &result)
{
    switch (result.status) {
    case qv::SingleInstance::ForwardStatus::NoInstance:
        write(stderr, qv::ForwardTexts::kNotRunning);
        return 1;
    case qv::SingleInstance::ForwardStatus::TimedOut:
        write(stderr, QString::asprintf(qv::ForwardTexts::kTimedOutFormat, qv::SingleInstance::kReplyTimeoutMs / 1000).toLocal8Bit());
        return 1;
    case qv::SingleInstance::ForwardStatus::Failed:
        write(stderr, qv::ForwardTexts::kNoAnswer);
        return 1;
    case qv::SingleInstance::ForwardStatus::Replied:
        break;
    }
    const qv::InstanceReply &reply = result.reply;
    if (command.kind == qv::AppCommand::Kind::Get && command.field == qv::AppCommand::Field::Image && reply.exitCode == 0) {
        QString why;
        if (!writeImage(command.imagePath, reply.out, &why)) {
            write(stderr, ("quorvella: cannot write " + command.imagePath + ": " + why + "\n").toLocal8Bit());
            return 1;
        }
    } else {
        write(stdout, reply.out);
    }
    write(stderr, reply.err);
    return reply.exitCode;
}

// SIGTERM and SIGINT end the program the orderly way (the history is saved), through a
// socket pair that the event loop watches.
int signalFds[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalFds[1], &c, 1);
}

void quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalFds) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalFds[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(signalFds[0], &c, 1);
        // exit(), not quit(): quit() asks every window to close first and is dropped when
        // one refuses, which would leave a program that no signal can end.
        QCoreApplication::exit(0);
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = argumentsOf(argc, argv);
    const qv::AppCommand command = qv::AppCommand::parse(args);
    if (command.kind == qv::AppCommand::Kind::Help) {
        write(stdout, qv::AppCommand::usage().toUtf8());
        return 0;
    }
    if (command.kind == qv::AppCommand::Kind::Version) {
        write(stdout, (qv::AppCommand::versionLine() + QLatin1Char('\n')).toUtf8());
        return 0;
    }
    if (command.kind == qv::AppCommand::Kind::Invalid) {
        write(stderr, (command.errorLine() + QLatin1Char('\n')).toLocal8Bit());
        return 2;
    }
    if (command.kind == qv::AppCommand::Kind::Url) {
        // A first start for a page that does not exist starts nothing.
        if (const QString why = qv::ShellCommands::unknownSettingsPage(command.url, qv::AppURLScheme::value()); !why.isEmpty()) {
            write(stderr, (QStringLiteral("quorvella: ") + why + QLatin1Char('\n')).toLocal8Bit());
            return 1;
        }
    }
    qv::UserDefaults::setLaunchArguments(args);

    // Script commands never start the program: they ask the running one.
    if (command.kind == qv::AppCommand::Kind::Select || command.kind == qv::AppCommand::Kind::Get
        || command.kind == qv::AppCommand::Kind::Clear) {
        const qv::InstanceRequest request{args, QDir::currentPath()};
        return forward(command, qv::SingleInstance::forward(request));
    }

    // Without a display Qt would abort with a long plug-in message.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        write(stderr, QByteArray("quorvella: no X11 display to run on (DISPLAY is not set)\n"));
        return 1;
    }

    // Before anything of Qt Multimedia exists (the tutorial's clips, the copy sound).
    qv::TutorialMedia::chooseBackend();
    // Its FFmpeg back end prints a debug line of its own whenever it starts.
    qv::LibraryMessages::install();
    // The program is a tray program: no window stays, no taskbar entry.
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    // The accessibility thread alone serves GLib's main context.
    qv::AtspiThread::prepareProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(qv::kApplicationName));
    QApplication::setApplicationVersion(QString::fromLatin1(qv::kApplicationVersion));
    QApplication::setDesktopFileName(QString::fromLatin1(qv::kBundleIdentifier));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(qv::StatusItemImage::icon(qv::StatusItemImage::imageName(QString())));
    quitOnSignals(app);
    // Long jobs (the start-up repair, a backup, ...) stop at their next step from the end of
    // the event loop on, before the last save and the wait for the workers. Connected
    // first, so that it comes before everything else that runs then.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { qv::WorkerShutdown::requestQuit(); });

    qv::SingleInstance instance;
    const qv::SingleInstance::Role role = instance.claim();
    if (role == qv::SingleInstance::Role::Secondary) {
        const qv::InstanceRequest request{args, QDir::currentPath()};
        return forward(command, qv::SingleInstance::forward(request));
    }
    // One process on one data folder, whatever the instance socket says: two sessions of
    // the user (each with its own runtime folder) or a start that found the running
    // instance too busy to answer must not run a second capture on the same store.
    qv::DataFolderLock dataLock(qv::AppPaths::applicationSupport());
    if (dataLock.tryLock() != qv::DataFolderLock::Result::Locked) {
        write(stderr, ("quorvella: " + dataLock.errorString() + "; this start ends\n").toLocal8Bit());
        return 1;
    }
    if (role == qv::SingleInstance::Role::Failed)
        write(stderr, "quorvella: cannot listen for further starts; carrying on alone\n");
    // Before the settings are first read: a settings file that is a FIFO would hold the
    // start for ever in that read, with the data folder locked and no tray icon.
    if (const QString problem = qv::UserDefaults::fileProblem(qv::UserDefaults::defaultFilePath()); !problem.isEmpty()) {
        write(stderr, ("quorvella: " + problem + "; move it away and start again\n").toLocal8Bit());
        return 1;
    }

    qv::X11Pasteboard pasteboard;
    qv::X11FrontmostAppTracker frontmost;
    qv::X11HotKeyGrabber hotKeys;
    qv::XTestKeyPoster keys;
    qv::AtspiAccessibility accessibility;
    qv::X11Permissions permissions;
    qv::MessageBoxClearConfirmation confirmation;
    auto recognizer = std::make_shared<qv::LazyTextRecognizer>([] { return qv::TextRecognizerModule::make(); });
    qv::X11WindowSystem windowSystem;
    qv::X11WindowList windowList;
    qv::X11PasteFocus pasteFocus(frontmost, &windowSystem);
    qv::X11GlobalMouseMonitor mouse;
    qv::X11PasteKeyListener pasteKeys;
    qv::SystemAppearance systemAppearance;
    qv::AppearanceFollower appearance(qv::UserDefaults::standard(), &systemAppearance);

    qv::AppDelegate::Platform platform{pasteboard, frontmost, hotKeys, confirmation, &keys, &accessibility, recognizer,
                                       &pasteFocus, &mouse, &windowSystem, &windowList, &permissions, &pasteKeys};
    qv::AppDelegate::Options options;
    options.instance = &instance;
    options.checkForUpdates = true;
    // The settings window's help button and the About page's manual.
    options.settings.showTutorial = [](const QString &pageKey) { qv::TutorialWindowController::shared().showTutorialFor(pageKey); };
    // The recognition languages installed here, and the engine generations each can get.
    options.settings.recognitionLanguages = [] {
        QStringList tags;
        for (const QString &name : qv::TesseractLanguages::installed(qv::TesseractLanguages::findDataPath()))
            tags << qv::TesseractLanguages::toLocaleTag(name);
        return tags;
    };
    options.settings.recognitionRevisions = [](const QString &language) {
        return qv::TesseractLanguages::supportedRevisions(qv::TesseractLanguages::findDataPath(), language);
    };
    options.showLoadFailure = [](const QString &description, std::function<void()> dismissed) {
        auto *box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(qv::kApplicationName),
                                    QStringLiteral("Quorvella cannot open its history and stops."), QMessageBox::Ok);
        box->setInformativeText(description);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, [dismissed] { dismissed(); });
        box->show();
    };
    // Sync through a sync folder: installed before the store loads, so that the store
    // attaches the folder when sync is on and a folder is chosen.
    qv::SyncService sync(qv::CoreDataManager::shared());
    sync.install();
    options.syncing = [&sync] { return sync.hasUsableFolder(); };
    qv::AppDelegate delegate(platform, options);
    QObject::connect(&delegate, &qv::AppDelegate::servicesStarted, &sync, &qv::SyncService::start);
    QObject::connect(&delegate, &qv::AppDelegate::terminated, &sync, &qv::SyncService::stop);
    // Once the services run, the program's own activations wake sync as the start did,
    // and the resign call follows the focus leaving or the last focused window hiding.
    qv::ApplicationActivity activity;
    QObject::connect(&delegate, &qv::AppDelegate::servicesStarted, &sync, [&sync, &activity] {
        QObject::connect(&activity, &qv::ApplicationActivity::becameActive, &sync, [&sync] { sync.orchestrator().appDidBecomeActive(); });
        QObject::connect(&activity, &qv::ApplicationActivity::willResignActive, &sync,
                         [&sync] { sync.orchestrator().appWillResignActive(); });
    });
    // The storage page of the settings window. Its clears act through the application
    // controller; before the services have started there is none and they do nothing.
    qv::SettingsPages::shared().registerPage(qv::SettingsViewKeys::Page::storage, [&sync, &delegate](const qv::SettingsPageHost &host) {
        qv::StorageSettings::Services s{
            host.services.store ? *host.services.store : qv::CoreDataManager::shared(),
            sync,
            [&delegate](bool clearFavorites, bool clearWithAlias) {
                if (qv::Quendle *q = delegate.quendle())
                    q->clearAll(false, clearFavorites, clearWithAlias);
            },
            [&delegate] {
                if (qv::Quendle *q = delegate.quendle())
                    q->clearScope(false);
            },
            {},
        };
        return std::make_unique<qv::StorageSettings>(std::move(s));
    });
    delegate.windows().registerWindow(QLatin1String(qv::WindowManager::kAbout), [](const QString &) { qv::About::openAbout(); });
    // The first launch of a version and the tray's Manual entry open the tutorial at its start.
    delegate.windows().registerWindow(QLatin1String(qv::WindowManager::kTutorial),
                                      [](const QString &) { qv::TutorialWindowController::shared().showFromStart(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &qv::AppDelegate::applicationWillTerminate);
    // The pinned window, once the services it shows run.
    std::unique_ptr<qv::PinnedWindowWiring> pinned;
    QObject::connect(&delegate, &qv::AppDelegate::servicesStarted, &delegate,
                     [&] { pinned = std::make_unique<qv::PinnedWindowWiring>(delegate, &windowSystem); });

    delegate.launch();
    if (command.kind == qv::AppCommand::Kind::Url)
        delegate.handleOpenURLs({command.url});
    const int status = app.exec();
    pinned.reset();
    qv::SettingsPages::shared().unregisterPage(qv::SettingsViewKeys::Page::storage);
    // Every content file being written reaches the disk; a file or picture still being read
    // must be done before the exit handlers tear down what it uses (the MIME database,
    // Poppler), and one stuck on a hung disk is not waited for.
    const bool workersIdle = qv::WorkerShutdown::waitForAll(std::chrono::seconds(2));
    // After the last save every connection ends, so the write-ahead log is checkpointed
    // and removed.
    qv::CoreDataManager::shared().closeStore();
    // Changes that could not be saved are lost now: the end says so (see the warning
    // printed at termination).
    const int exitStatus = status != 0 ? status : delegate.exitStatus();
    if (!workersIdle) {
        std::fprintf(stderr, "[Shutdown] a file reader is still busy: leaving without the exit handlers\n");
        std::fflush(nullptr);
        std::_Exit(exitStatus);
    }
    return exitStatus;
}
