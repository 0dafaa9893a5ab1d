#include "viewkit/NonActivatingPanel.h"

#include <QWindow>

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

void NonActivatingPanel::setDismissible(bool dismissible)
{
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowDoesNotAcceptFocus, !dismissible);
    if (flags.testFlag(Qt::WindowTitleHint))
        flags.setFlag(Qt::WindowCloseButtonHint, dismissible);
    if (flags == windowFlags())
        return;
    // Not setWindowFlags: that makes a new native window, so a panel on screen would
    // vanish and come back where the window manager places it. The window system takes
    // the new hints (focus, close button) on the window as it is.
    overrideWindowFlags(flags);
    if (QWindow *handle = windowHandle())
        handle->setFlags(flags);
}

} // namespace qv
