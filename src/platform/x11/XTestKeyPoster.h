#pragma once

#include "platform/KeyEventPoster.h"

struct xcb_connection_t;
struct xkb_context;

namespace qv {

// Types key strokes through the XTEST extension over a private X connection. The key
// code comes from the current keyboard layout (xkbcommon); when the active layout has
// no key for the wanted symbol (a 'v' on a Cyrillic layout), the code of another layout
// group is used, which applications map to their shortcuts. Modifiers the user still
// holds (the hot key's Super or Shift) are released first, so Ctrl+V stays Ctrl+V.
class XTestKeyPoster : public KeyEventPoster {
    Q_OBJECT
public:
    explicit XTestKeyPoster(QObject *parent = nullptr);
    ~XTestKeyPoster() override;

    bool isAvailable() const override;
    bool post(Stroke stroke) override;
    QString lastError() const override { return error_; }

    // The key code and layout group that type `keysym` without Shift under the current
    // layout, the active group first; {0, -1} when no group has it. For tests.
    struct KeyChoice {
        int keycode = 0;
        int group = -1;
        int activeGroup = 0;
    };
    KeyChoice keyFor(uint32_t keysym);

private:
    bool connect();
    bool fail(const QString &why);

    xcb_connection_t *conn_ = nullptr;
    xkb_context *ctx_ = nullptr;
    int32_t deviceId_ = -1;
    bool xtest_ = false;
    QString error_;
};

} // namespace qv
