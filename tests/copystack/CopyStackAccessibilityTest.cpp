// What a screen reader (and a script driving the panel) finds of the copy stack's
// buttons: each says what it does, also after its meaning changed.
#include "CopyStackFixture.h"

#include "copystack/CopyStackView.h"
#include "foundation/Localization.h"

#include <QAccessible>
#include <QToolButton>

using qvtest::CopyStackTest;

namespace {

QString spokenName(QWidget *w)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

} // namespace

TEST_F(CopyStackTest, EveryButtonOfThePanelHasANameAScreenReaderSays)
{
    qv::CopyStackView view(*stack, *store.scheduler);
    const struct {
        const char *symbol;
        const char *key;
    } cases[] = {
        {"pause.circle", "stop_recording"},
        {"arrow.up.arrow.down", "reverse_order"},
        {"trash", "clear_stack"},
        {"arrowtriangle.right", "paste_queue_paste_all"},
        {"t.square", "paste_as_plain"},
        {"switch.2", "Settings"},
        {"xmark.circle.fill", "close"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.symbol);
        QToolButton *b = view.button(QString::fromLatin1(c.symbol));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(spokenName(b), qv::Localization::localized(QString::fromLatin1(c.key)));
    }

    // The record button says what a click does now.
    stack->open();
    stack->togglePause();
    settle();
    EXPECT_EQ(spokenName(view.button(QStringLiteral("pause.circle"))), qv::Localization::localized(QStringLiteral("start_to_record")));
}
