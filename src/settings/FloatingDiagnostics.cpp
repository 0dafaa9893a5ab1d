/*
 * Builds the panel and its button row once, then redraws them from two sources: the updater's
 * state and the shown_ flag. Clicks change only those sources and never the widgets directly. The
 * flag's setter and the updater's change signals both lead to refresh(), which reads everything
 * afresh and ends in place(), since new text or visibility can alter the size needed. Resizes of
 * the parent reach place() through an event filter.
 */
#include "settings/FloatingDiagnostics.h"

#include "settings/SettingsForm.h"
#include "updater/AppUpdater.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

FloatingDiagnostics::FloatingDiagnostics(AppUpdater &updater, QWidget *parent) : QWidget(parent), updater_(&updater)
{
    setObjectName(QStringLiteral("diagnostics"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("diagnosticsPanel"));
    // The id selector keeps this style on the panel alone. A plain QFrame selector would also
    // match the labels and the list, which derive from QFrame.
    panel_->setStyleSheet(QStringLiteral("#diagnosticsPanel { background: palette(window); border: 1px solid palette(mid);"
                                         " border-radius: 10px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(panel_);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    panel_->setGraphicsEffect(shadow);
    auto *pv = new QVBoxLayout(panel_);
    pv->setContentsMargins(12, 10, 12, 12);
    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(settingsText("Diagnostics"), panel_);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    titleRow->addWidget(title, 1);
    auto *close = new QToolButton(panel_);
    close->setObjectName(QStringLiteral("closeDiagnostics"));
    close->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill")));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] { setShown(false); });
    titleRow->addWidget(close);
    pv->addLayout(titleRow);

    enableLogs_ = new QCheckBox(settingsText("Enable Logs"), panel_);
    // Uses clicked and not toggled because refresh() calls setChecked(), which emits toggled but
    // not clicked. Redrawing the box therefore never writes back to the updater.
    connect(enableLogs_, &QCheckBox::clicked, this, [this](bool on) {
        if (updater_)
            updater_->setEnableDebugInfo(on);
    });
    pv->addWidget(enableLogs_);

    lastError_ = new QLabel(panel_);
    // Plain text shows any markup in an error message literally.
    lastError_->setTextFormat(Qt::PlainText);
    lastError_->setWordWrap(true);
    lastError_->setMaximumWidth(420);
    QPalette red = lastError_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 59, 48));
    lastError_->setPalette(red);
    pv->addWidget(lastError_);

    logs_ = new QListWidget(panel_);
    logs_->setFixedSize(420, 180);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(TextStyles::footnote().pointSizeF());
    logs_->setFont(mono);
    logs_->setSelectionMode(QAbstractItemView::NoSelection);
    pv->addWidget(logs_);
    // Positioned by hand, outside any layout, over the empty list. The list has a fixed size, so
    // this needs doing only once.
    noLogs_ = secondaryLabel(settingsText("No logs yet"), logs_);
    noLogs_->move(8, 8);
    noLogs_->adjustSize();

    auto *buttons = new QHBoxLayout;
    clear_ = new QPushButton(settingsText("Clear Logs"), panel_);
    connect(clear_, &QPushButton::clicked, this, [this] {
        if (updater_)
            updater_->clearDebugInfo();
    });
    buttons->addWidget(clear_);
    check_ = new QPushButton(settingsText("Check Now"), panel_);
    connect(check_, &QPushButton::clicked, this, [this] {
        if (updater_)
            updater_->check();
    });
    buttons->addWidget(check_);
    buttons->addStretch(1);
    pv->addLayout(buttons);
    v->addWidget(panel_, 0, Qt::AlignRight);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    warning_ = new QLabel(this);
    warning_->setObjectName(QStringLiteral("exclamationmark.triangle.fill"));
    warning_->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(16, 16));
    row->addWidget(warning_);
    toggle_ = new QPushButton(this);
    toggle_->setObjectName(QStringLiteral("diagnosticsButton"));
    connect(toggle_, &QPushButton::clicked, this, [this] { setShown(!shown_); });
    row->addWidget(toggle_);
    v->addLayout(row);

    connect(&updater, &AppUpdater::enableDebugInfoChanged, this, &FloatingDiagnostics::refresh);
    connect(&updater, &AppUpdater::debugInfoChanged, this, &FloatingDiagnostics::refresh);
    connect(&updater, &AppUpdater::lastErrorChanged, this, &FloatingDiagnostics::refresh);
    // A child gets no event when its parent resizes, so the parent's own events are watched.
    if (parent)
        parent->installEventFilter(this);
    // Comes last because refresh() uses the widgets built above; it also applies the initial
    // closed state.
    refresh();
}

bool FloatingDiagnostics::eventFilter(QObject *watched, QEvent *event)
{
    // The parent already has its new size when this event arrives, so place() can read it. The
    // event then continues to the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void FloatingDiagnostics::place()
{
    constexpr int kMargin = 16;
    QWidget *p = parentWidget();
    if (!p)
        return;
    // Hidden widgets take no room in the layout's hint, so closing the panel shrinks this widget
    // to its button row. For a hint of 100 by 30 in an 800 by 600 parent, the position is 684,
    // 554.
    const QSize s = sizeHint();
    setGeometry(p->width() - s.width() - kMargin, p->height() - s.height() - kMargin, s.width(), s.height());
    raise();
}

void FloatingDiagnostics::setShown(bool shown)
{
    shown_ = shown;
    refresh();
}

void FloatingDiagnostics::refresh()
{
    const bool failed = updater_ && updater_->hasLastError();
    panel_->setVisible(shown_);
    toggle_->setText(settingsText(shown_ ? "Hide Diagnostics" : "Diagnostics"));
    warning_->setVisible(!shown_ && failed);
    // Once the updater is destroyed the QPointer is null: the panel still opens and closes,
    // keeping its last contents.
    if (updater_) {
        enableLogs_->setChecked(updater_->enableDebugInfo());
        lastError_->setVisible(failed);
        lastError_->setText(settingsText("Last Error: ") + updater_->lastErrorText());
        const QStringList lines = updater_->debugInfo();
        logs_->clear();
        logs_->addItems(lines);
        logs_->scrollToBottom();
        noLogs_->setVisible(lines.isEmpty());
    }
    place();
}

} // namespace qv
