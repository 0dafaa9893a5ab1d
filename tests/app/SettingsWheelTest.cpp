// The mouse wheel over the settings window's pages: turned over a slider, combo box or spin
// box the user has not focused it scrolls the page and changes nothing; a control the user
// has focused takes it.
#include "ShellFixture.h"

#include "settings/SettingsView.h"
#include "settings/SettingsWindowPresenter.h"
#include "store/ContentCloudMirror.h"
#include "sync/StorageSettings.h"
#include "sync/SyncService.h"
#include "viewkit/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <qpa/qwindowsysteminterface.h>

using namespace qv;

namespace {

// What a control shows: a slider's or spin box's value, a combo box's entry.
QString valueOf(const QWidget *control)
{
    if (const auto *s = qobject_cast<const QAbstractSlider *>(control))
        return QString::number(s->value());
    if (const auto *c = qobject_cast<const QComboBox *>(control))
        return QString::number(c->currentIndex());
    if (const auto *s = qobject_cast<const QSpinBox *>(control))
        return QString::number(s->value());
    if (const auto *s = qobject_cast<const QAbstractSpinBox *>(control))
        return s->text();
    return {};
}

// The scroll area that holds the control (the page's, or a list's inside it).
QAbstractScrollArea *scrollAreaOf(QWidget *control)
{
    for (QWidget *p = control->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(p))
            return area;
    return nullptr;
}

// One notch of a real mouse wheel (down: towards the user) over the centre of the
// control, delivered as the window system delivers it.
void turnWheel(QWidget *control, bool down)
{
    QWidget *window = control->window();
    const QPoint at = control->mapTo(window, control->rect().center());
    QWindowSystemInterface::handleWheelEvent(window->windowHandle(), at, window->mapToGlobal(at), QPoint(),
                                             QPoint(0, down ? -120 : 120));
    QWindowSystemInterface::flushWindowSystemEvents();
    QApplication::processEvents();
}

struct Row {
    SettingsViewKeys::Page page;
    QString control;
};

std::ostream &operator<<(std::ostream &os, const Row &r)
{
    return os << SettingsViewKeys(r.page).pageKey().toStdString() << " / " << r.control.toStdString();
}

} // namespace

TEST(SettingsWheel, OverAControlWithoutFocusTheWheelScrollsThePageAndAFocusedControlTakesIt)
{
    ShellFixture f;
    // The storage page, as the program registers it.
    SyncService sync(*f.store);
    sync.install();
    SettingsPages::shared().registerPage(SettingsViewKeys::Page::storage, [&](const SettingsPageHost &) {
        return std::make_unique<StorageSettings>(StorageSettings::Services{*f.store, sync, {}, {}, {}});
    });
    f.launch();
    SettingsWindowPresenter *settings = f.delegate->settings();
    ASSERT_TRUE(settings);
    settings->show();
    SettingsWindow *window = settings->window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    QStringList stored;
    // Only what the GUI thread stores: the program's workers write their own names meanwhile
    // (the history's last token), and a wheel is handled on the GUI thread.
    QThread *const gui = QThread::currentThread();
    QObject::connect(
        &UserDefaults::standard(), &UserDefaults::changed, window,
        [&stored, gui](const QString &name) {
            if (QThread::currentThread() == gui)
                stored << name;
        },
        Qt::DirectConnection);

    QList<Row> seen;
    int scrolled = 0, takenWithFocus = 0;
    for (const SettingsViewKeys::Page page : window->view()->sidebarPages()) {
        settings->show(SettingsViewKeys(page));
        ASSERT_TRUE(qvtest::waitUntil([&] { return window->view()->shownPage() == page; }));
        QWidget *shown = window->view()->currentPage();
        ASSERT_TRUE(shown);
        QList<QWidget *> controls;
        for (QWidget *w : shown->findChildren<QWidget *>())
            if (WheelGuard::isGuarded(w) && w->isVisible() && w->isEnabled())
                controls << w;
        for (QWidget *control : std::as_const(controls)) {
            const Row row{page, control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className()) + QLatin1Char('#')
                                                                          + QString::number(controls.indexOf(control))
                                                                    : control->objectName()};
            SCOPED_TRACE(row);
            seen << row;

            // Unfocused: the page (or list) around the control scrolls where it can, in the
            // direction it has room for; the control keeps its value and nothing is stored.
            if (QWidget *focused = QApplication::focusWidget())
                focused->clearFocus();
            QAbstractScrollArea *area = scrollAreaOf(control);
            QScrollBar *bar = area ? area->verticalScrollBar() : nullptr;
            if (auto *scroll = qobject_cast<QScrollArea *>(area))
                scroll->ensureWidgetVisible(control, 0, 0);
            QApplication::processEvents();
            const QPoint centre = control->mapTo(window, control->rect().center());
            QWidget *under = window->childAt(centre);
            ASSERT_TRUE(under == control || control->isAncestorOf(under)) << "the control is not under the pointer";
            const bool down = !bar || bar->value() < bar->maximum();
            const int barBefore = bar ? bar->value() : 0;
            const bool canScroll = bar && bar->isVisible() && (down ? bar->value() < bar->maximum() : bar->value() > bar->minimum());
            const QString before = valueOf(control);
            stored.clear();
            turnWheel(control, down);
            EXPECT_EQ(valueOf(control), before) << "the wheel changed a control without focus";
            EXPECT_TRUE(stored.isEmpty()) << stored.join(QLatin1Char(' ')).toStdString();
            EXPECT_FALSE(control->hasFocus()) << "the wheel focused the control";
            if (canScroll) {
                EXPECT_NE(bar->value(), barBefore) << "the page did not scroll";
                ++scrolled;
            }

            // Focused by the user: the control may take the wheel (one way or the other,
            // where it has room).
            if (control->focusPolicy() == Qt::NoFocus)
                continue;
            if (auto *scroll = qobject_cast<QScrollArea *>(area))
                scroll->ensureWidgetVisible(control, 0, 0);
            control->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(control->hasFocus());
            bool turnedDown = true;
            turnWheel(control, turnedDown);
            if (valueOf(control) == before)
                turnWheel(control, turnedDown = false);
            if (valueOf(control) != before) {
                ++takenWithFocus;
                // Back again, so that the page shows what it did (a menu may show or hide rows).
                turnWheel(control, !turnedDown);
                EXPECT_EQ(valueOf(control), before);
            }
        }
    }
    SettingsPages::shared().unregisterPage(SettingsViewKeys::Page::storage);
    f.delegate.reset();
    ContentCloudMirror::setShared(nullptr);

    // The controls a wheel changed before: the count and age sliders, what choosing an item
    // does, the two spacing sliders.
    for (const Row &r : {Row{SettingsViewKeys::Page::storage, QStringLiteral("countSlider")},
                         Row{SettingsViewKeys::Page::storage, QStringLiteral("ageSlider")},
                         Row{SettingsViewKeys::Page::quickMenu, QStringLiteral("quickMenuAutoPaste")},
                         Row{SettingsViewKeys::Page::quickMenu, QStringLiteral("quickmenu_spacing")},
                         Row{SettingsViewKeys::Page::mainWindow, QStringLiteral("spacing")}}) {
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const Row &s) { return s.page == r.page && s.control == r.control; })) << r;
    }
    EXPECT_GT(scrolled, 0);
    EXPECT_GT(takenWithFocus, seen.size() / 2) << "focused controls did not take the wheel";
}
