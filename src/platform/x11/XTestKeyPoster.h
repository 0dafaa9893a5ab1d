#pragma once

#include "platform/KeyEventPoster.h"

struct xcb_connection_t;
struct xkb_context;

namespace qv {

// Types key strokes through the XTEST extension. The key code comes from the current
// keyboard layout (xkbcommon, read over a private X connection); when the active layout
// has no key for the wanted symbol (a 'v' on a Cyrillic layout), the code of another
// layout group is used, which applications map to their shortcuts. Modifiers the user
// still holds (the hot key's Super or Shift) are released first, so Ctrl+V stays Ctrl+V.
//
// The keys go out on Qt's own connection when there is one: the connection a key hold
// (X11WindowSystem) ends its grab on, so that the server takes the hold's end, the stroke
// and the keys held in that order, one request after the other, and no key the user types
// meanwhile can come between them.
class XTestKeyPoster : public KeyEventPoster {
    Q_OBJECT
public:
    explicit XTestKeyPoster(QObject *parent = nullptr);
    ~XTestKeyPoster() override;

    bool isAvailable() const override;
    using KeyEventPoster::post;
    bool post(Stroke stroke, KeyHold *hold) override;
    bool type(const QList<TypedKey> &keys) override;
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
    void fake(uint8_t type, uint32_t code);
    void fakeTyped(const QList<TypedKey> &keys);
    // Waits until the server has taken what was sent on the connection keys go out on.
    bool sent();

    xcb_connection_t *conn_ = nullptr;
    // Where the keys go out: Qt's connection, else the private one.
    xcb_connection_t *out_ = nullptr;
    xkb_context *ctx_ = nullptr;
    int32_t deviceId_ = -1;
    bool xtest_ = false;
    QString error_;
};

} // namespace qv
