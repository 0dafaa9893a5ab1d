/*
 * Lays the content out across the whole widget and floats an alert card above it, outside the
 * layout, that mirrors a ToastManager. A changed config refills the card's labels; a changed
 * presenting flag shows or hides the card and starts or stops the display timer. The timer and a
 * click don't hide the card themselves: both go through the manager's setPresenting, whose signal
 * comes back to hide it. The manager also runs a timer from the config's duration, so whichever
 * ends first hides the toast.
 */
#include "viewkit/ToastHost.h"

#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace qv {

namespace {

// The alert's card: a rounded panel with a thin outline.
class AlertCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor outline = palette().color(QPalette::Mid);
        outline.setAlphaF(0.5f);
        p.setPen(QPen(outline, 1));
        p.setBrush(palette().color(QPalette::Base));
        // A 1 pixel pen is centred on its path, so the half pixel inset keeps the outline whole
        // inside the widget instead of clipping its outer half.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// An empty result means no mark; rebuild then hides the mark's label.
QString markSymbol(const ToastConfig::Type &type)
{
    switch (type.kind) {
    case ToastConfig::Kind::complete:
        return QStringLiteral("checkmark.circle");
    case ToastConfig::Kind::error:
        return QStringLiteral("xmark.circle");
    case ToastConfig::Kind::systemImage:
    case ToastConfig::Kind::image:
        return type.imageName;
    case ToastConfig::Kind::loading:
        return QStringLiteral("arrow.trianglehead.2.clockwise.rotate.90");
    case ToastConfig::Kind::regular:
        break;
    }
    return {};
}
} // namespace

// The labels take alert_ as their parent, so alert_ must stay declared before them in the class.
ToastHost::ToastHost(QWidget *content, ToastManager &manager, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), manager_(manager), scheduler_(scheduler), content_(content), alert_(new AlertCard(this)),
      mark_(new QLabel(alert_)), title_(new QLabel(alert_)), subTitle_(new QLabel(alert_))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);

    alert_->installEventFilter(this);
    auto *row = new QHBoxLayout(alert_);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    for (QLabel *l : {title_, subTitle_}) {
        l->setTextFormat(Qt::PlainText);
        l->setTextInteractionFlags(Qt::NoTextInteraction);
        l->setWordWrap(true);
        // Presses on the texts and the mark pass through to the card, where the event filter sees
        // them.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(l);
    }
    QFont bold = TextStyles::body();
    bold.setBold(true);
    title_->setFont(bold);
    subTitle_->setFont(TextStyles::footnote());
    row->addLayout(texts);
    mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    alert_->setMaximumWidth(360);
    alert_->hide();

    connect(&manager_, &ToastManager::isPresentingChanged, this, &ToastHost::presentingChanged);
    connect(&manager_, &ToastManager::configChanged, this, &ToastHost::rebuild);
    // The signals report only later changes, so a manager that already has a config or is
    // presenting is read here once.
    rebuild();
    presentingChanged(manager_.isPresenting());
}

ToastHost::~ToastHost()
{
    // The timer's callback holds a bare this, so it must not outlive the host.
    if (displayTimer_)
        scheduler_.cancel(displayTimer_);
}

ToastManager &ToastHost::managerFor(const QWidget *w)
{
    // The walk starts at w itself, so a host passed in yields its own manager.
    for (const QWidget *p = w; p; p = p->parentWidget())
        if (const auto *host = qobject_cast<const ToastHost *>(p))
            return host->manager();
    return ToastManager::environmentDefault();
}

QString ToastHost::shownTitle() const
{
    return title_->text();
}

QString ToastHost::shownSubTitle() const
{
    return subTitle_->text();
}

void ToastHost::presentingChanged(bool presenting)
{
    if (displayTimer_) {
        scheduler_.cancel(displayTimer_);
        displayTimer_ = 0;
    }
    alert_->setVisible(presenting);
    if (!presenting)
        return;
    place();
    alert_->raise();
    displayTimer_ = scheduler_.schedule(displayTime, [this] {
        // The handle is cleared first because setPresenting calls back into presentingChanged at
        // once, which would otherwise cancel the step that is running.
        displayTimer_ = 0;
        manager_.setPresenting(false);
    });
}

void ToastHost::rebuild()
{
    // Without a config the alert is the plain kind with an empty title.
    const ToastConfig config = manager_.config().value_or(ToastConfig{ToastConfig::Type::regular(), {}, {}, 0});
    const QString symbol = markSymbol(config.type);
    // Loading and regular toasts carry no valid colour and fall back to the text colour.
    const QColor color = config.type.color.isValid() ? config.type.color : palette().color(QPalette::Text);
    mark_->setPixmap(symbol.isEmpty() ? QPixmap() : SymbolIcons::tinted(symbol, QSize(28, 28), color, devicePixelRatioF()));
    mark_->setVisible(!symbol.isEmpty());
    title_->setText(config.title);
    subTitle_->setText(config.subTitle.value_or(QString()));
    // A subtitle that is set but empty still takes its row; only an absent one is hidden.
    subTitle_->setVisible(config.subTitle.has_value());
    place();
}

void ToastHost::place()
{
    // The size must be settled before centring: a 300 by 60 card in an 800 by 600 host lands at
    // (250, 270).
    alert_->adjustSize();
    alert_->move((width() - alert_->width()) / 2, (height() - alert_->height()) / 2);
}

void ToastHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

bool ToastHost::eventFilter(QObject *watched, QEvent *event)
{
    // A tap on the alert dismisses it.
    if (watched == alert_ && event->type() == QEvent::MouseButtonPress) {
        manager_.setPresenting(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qv
