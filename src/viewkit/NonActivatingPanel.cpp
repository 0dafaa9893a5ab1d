#include "viewkit/NonActivatingPanel.h"

namespace qv {

namespace {

Qt::WindowFlags panelFlags(NonActivatingPanel::Frame frame)
{
    const Qt::WindowFlags neverFocused = Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint;
    if (frame == NonActivatingPanel::Frame::titled)
        return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | neverFocused;
    return Qt::Tool | Qt::FramelessWindowHint | neverFocused;
}

} // namespace

NonActivatingPanel::NonActivatingPanel(QWidget *parent, Frame frame) : QWidget(parent, panelFlags(frame))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

} // namespace qv
