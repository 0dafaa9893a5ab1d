#include "viewkit/Tip.h"

#include "foundation/Localization.h"
#include "foundation/NamedColors.h"
#include "viewkit/ViewEnvironment.h"

#include <QEvent>
#include <QLabel>

#include <algorithm>
#include <limits>

namespace qv {

Tip::Tip(QWidget *target, const QString &tipKey, Edge edge, bool disableHover, Scheduler &scheduler)
    : QObject(target), target_(target), text_(Localization::localized(tipKey)), edge_(edge),
      disableHover_(disableHover), scheduler_(scheduler)
{
    target->installEventFilter(this);
}

Tip::~Tip()
{
    cancelTimer();
    delete popover_; // the hint window goes with its widget
}

Popover *Tip::popover() const
{
    return popover_ && popover_->isVisible() ? popover_.data() : nullptr;
}

void Tip::setPresent(bool present)
{
    if (present_ == present)
        return;
    present_ = present;
    updatePopover();
    emit presentChanged(present);
}

void Tip::cancelTimer()
{
    if (timer_)
        scheduler_.cancel(timer_);
    timer_ = 0;
}

void Tip::hovered(bool on)
{
    if (disableHover_)
        return;
    cancelTimer();
    if (on) {
        timer_ = scheduler_.schedule(hoverDelay, [this] {
            timer_ = 0;
            setPresent(true);
        });
    } else {
        setPresent(false);
    }
}

void Tip::updatePopover()
{
    if (!present_ || !target_ || !target_->isVisible()) {
        if (popover_)
            popover_->hide();
        return;
    }
    if (!popover_) {
        popover_ = new Popover(Popover::Behavior::hint, target_); // goes with the widget
        auto label = std::make_unique<QLabel>();
        label->setTextFormat(Qt::PlainText);
        label->setText(text_);
        label->setMargin(10);
        popover_->setContent(std::move(label));
    }
    popover_->setBackgroundColor(NamedColors::onSurfaceBackground(ViewEnvironment::isDark(target_)));
    popover_->showRelativeTo(target_, edge_);
}

namespace {

struct Placing {
    Tip *tip;
    Edge edge;
    int slide;
    int standOff;
};

// What the hints placed so far cover: their bodies, and the stems that lead from a body
// standing off to its widget.
struct Taken {
    QList<QRect> bodies;
    QList<QRect> stems;
};

// Room left between two hints, so that their outlines do not touch.
constexpr int kGap = 4;
constexpr int kStep = 12;
// How many rows a hint may stand off its widget when the nearer places are taken.
constexpr int kTiers = 3;

qint64 overlap(const QRect &r, const QList<QRect> &others, int gap)
{
    qint64 area = 0;
    if (r.isEmpty())
        return 0;
    for (const QRect &o : others) {
        const QRect both = r.adjusted(-gap, -gap, gap, gap).intersected(o);
        if (!both.isEmpty())
            area += qint64(both.width()) * both.height();
    }
    return area;
}

struct Candidate {
    Placing placing;
    QRect body;
    QRect stem;
};

// The places a hint may take, best first: its own side, the opposite one, the other two,
// then rows further off above or below (its own side first); along each side nearest to
// the widget's centre first.
QList<Candidate> candidates(Tip *tip)
{
    Popover *pop = tip->popover();
    const Edge own = tip->edge();
    const bool vertical = own == Edge::top || own == Edge::bottom;
    const Edge opposite = own == Edge::top ? Edge::bottom
        : own == Edge::bottom              ? Edge::top
        : own == Edge::leading             ? Edge::trailing
                                           : Edge::leading;
    QList<std::pair<Edge, int>> sides{{own, 0}, {opposite, 0}};
    if (vertical)
        sides << std::make_pair(Edge::trailing, 0) << std::make_pair(Edge::leading, 0);
    else
        sides << std::make_pair(Edge::bottom, 0) << std::make_pair(Edge::top, 0);
    // Rows further off: above or below, where a stem passes between the others.
    for (int tier = 1; tier <= kTiers; ++tier) {
        if (vertical)
            sides << std::make_pair(own, tier) << std::make_pair(opposite, tier);
        else
            sides << std::make_pair(Edge::bottom, tier) << std::make_pair(Edge::top, tier);
    }
    const QRect widget(tip->target()->mapToGlobal(QPoint(0, 0)), tip->target()->size());
    QList<Candidate> out;
    for (const auto &[edge, tier] : sides) {
        const bool alongX = edge == Edge::top || edge == Edge::bottom;
        const int standOff = tier * ((alongX ? pop->contentViewSize().height() : pop->contentViewSize().width()) + kGap);
        QList<int> slides{0};
        const int range = pop->maxSlide(edge);
        for (int step = kStep; step < range + kStep; step += kStep)
            slides << -std::min(step, range) << std::min(step, range);
        for (int slide : slides) {
            const Popover::Placement p = pop->placementBeside(tip->target(), edge, slide, standOff);
            // Pushed back onto the screen over its widget, or away from it: no place.
            if (!p.body.intersects(widget) && p.stem.isValid() && p.stem.adjusted(-1, -1, 1, 1).intersects(widget))
                out << Candidate{{tip, edge, slide, standOff}, p.body, p.stem};
        }
    }
    return out;
}

qint64 cost(const Candidate &c, const Taken &taken)
{
    return overlap(c.body, taken.bodies, kGap) + overlap(c.body, taken.stems, kGap) + overlap(c.stem, taken.bodies, kGap);
}

// Finds a free place for every hint from `index` on, trying the next place of an earlier
// hint when a later one finds none, within a budget of steps; `stuck` is the hint that
// found no place first.
bool placeFree(const QList<QList<Candidate>> &all, qsizetype index, Taken &taken, QList<Placing> &out, int &budget,
               qsizetype &stuck)
{
    if (index == all.size())
        return true;
    bool any = false;
    qsizetype crowded = -1;
    for (const Candidate &c : all[index]) {
        if (--budget < 0)
            return false;
        if (cost(c, taken) > 0)
            continue;
        any = true;
        taken.bodies << c.body;
        taken.stems << c.stem;
        out << c.placing;
        // A place that leaves a later hint nowhere free is given up at once: the search
        // would otherwise spend its budget on every way to place the ones in between.
        bool leavesRoom = true;
        for (qsizetype later = index + 1; later < all.size() && leavesRoom && budget >= 0; ++later) {
            leavesRoom = false;
            for (const Candidate &l : all[later]) {
                --budget;
                if (cost(l, taken) == 0) {
                    leavesRoom = true;
                    break;
                }
            }
            if (!leavesRoom)
                crowded = later;
        }
        if (leavesRoom && placeFree(all, index + 1, taken, out, budget, stuck))
            return true;
        taken.bodies.removeLast();
        taken.stems.removeLast();
        out.removeLast();
        if (budget < 0)
            return false;
    }
    if (!any && stuck < 0)
        stuck = index;
    // Every place of this one left a later one without room: that one goes first next.
    if (stuck < 0 && crowded >= 0)
        stuck = crowded;
    return false;
}

} // namespace

void Tip::arrange(const QList<Tip *> &tips, QList<QRect> keepClear)
{
    QList<QList<Candidate>> all;
    for (Tip *tip : tips)
        if (tip && tip->popover() && tip->target_)
            all << candidates(tip);
    // The hints with the fewest places to go are placed first.
    std::stable_sort(all.begin(), all.end(), [&keepClear](const QList<Candidate> &a, const QList<Candidate> &b) {
        const auto freeOnes = [&keepClear](const QList<Candidate> &options) {
            return std::count_if(options.begin(), options.end(), [&keepClear](const Candidate &c) {
                return cost(c, Taken{keepClear, {}}) == 0;
            });
        };
        return freeOnes(a) < freeOnes(b);
    });
    QList<Placing> chosen;
    Taken taken{keepClear, {}};
    // A hint that finds no free place is placed first in the next try, ahead of those
    // whose places took its own.
    bool free = false;
    for (qsizetype attempt = 0; attempt <= all.size() && !free; ++attempt) {
        chosen.clear();
        taken = Taken{keepClear, {}};
        int budget = 200000;
        qsizetype stuck = -1;
        free = placeFree(all, 0, taken, chosen, budget, stuck);
        if (free || stuck <= 0)
            break;
        all.prepend(all.takeAt(stuck));
    }
    if (!free) {
        // No way for all to be free: each in turn takes the place where it covers least.
        chosen.clear();
        taken = Taken{keepClear, {}};
        for (const QList<Candidate> &options : all) {
            const Candidate *best = nullptr;
            qint64 least = std::numeric_limits<qint64>::max();
            for (const Candidate &c : options)
                if (const qint64 area = cost(c, taken); area < least) {
                    least = area;
                    best = &c;
                }
            if (!best)
                continue;
            chosen << best->placing;
            taken.bodies << best->body;
            taken.stems << best->stem;
        }
    }
    for (const Placing &p : chosen)
        p.tip->popover()->showBeside(p.tip->target_, p.edge, p.slide, p.standOff);
}

bool Tip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Enter:
            hovered(true);
            break;
        case QEvent::Leave:
            hovered(false);
            break;
        case QEvent::Hide:
            if (popover_)
                popover_->hide();
            break;
        case QEvent::Show:
            // Made present while its widget was hidden (a footer still to come).
            if (present_)
                updatePopover();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv
