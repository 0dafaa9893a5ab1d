/*
 * Builds a Tip with hovering left on, giving callers no parameter to disable it.
 */
#include "viewkit/UnPresentTip.h"

namespace qv {

UnPresentTip::UnPresentTip(QWidget *target, const QString &tipKey, Edge edge, Scheduler &scheduler)
    : Tip(target, tipKey, edge, false, scheduler)
{
}

} // namespace qv
