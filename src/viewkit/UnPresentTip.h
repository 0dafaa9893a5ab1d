#pragma once

#include "viewkit/Tip.h"

namespace qv {

// A tip that only the pointer drives: it shows its hint after 2 s of hovering and
// hides it when the pointer leaves.
class UnPresentTip : public Tip {
    Q_OBJECT
public:
    UnPresentTip(QWidget *target, const QString &tipKey, Edge edge = Edge::top,
                 Scheduler &scheduler = Scheduler::main());
};

} // namespace qv
