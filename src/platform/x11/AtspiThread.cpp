#include "platform/x11/AtspiThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <glib.h>
#include <pthread.h>

namespace qv {

AtspiThread &AtspiThread::instance()
{
    // Lives as long as the process: elements held anywhere may still hand it their last
    // reference while the program ends.
    static AtspiThread *thread = new AtspiThread;
    return *thread;
}

AtspiThread::AtspiThread()
{
    GMainContext *context = g_main_context_default();
    loop_ = g_main_loop_new(context, FALSE);
    // Calls posted before the loop runs wait in the context until it does.
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "qv-atspi");
        g_main_loop_run(loop_);
    });
    id_ = thread_.get_id();
}

void AtspiThread::post(std::function<void()> f)
{
    auto *call = new std::function<void()>(std::move(f));
    GSource *source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()> *>(data))();
            return G_SOURCE_REMOVE;
        },
        call, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
    g_source_attach(source, g_main_loop_get_context(loop_));
    g_source_unref(source);
}

void AtspiThread::prepareProcess()
{
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

bool AtspiThread::usesGlibEventLoop()
{
    const QCoreApplication *app = QCoreApplication::instance();
    const QAbstractEventDispatcher *dispatcher = app ? QAbstractEventDispatcher::instance(app->thread()) : nullptr;
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

} // namespace qv
