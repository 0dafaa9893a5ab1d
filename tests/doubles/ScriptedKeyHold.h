#pragma once

#include "platform/KeyHold.h"

#include <QSet>

#include <memory>

namespace qvtest {

// A key hold the test types into (typeInto: a key the user typed while it holds), and
// that counts what is done with it: the paste keys let past it, and how it ended.
class ScriptedKeyHold : public qv::KeyHold {
public:
    explicit ScriptedKeyHold(bool stays = true) { staysPastPaste = stays; }
    ~ScriptedKeyHold() override
    {
        if (gone)
            *gone = true;
    }

    // The user typed `key` while the hold holds: it keeps the keys pressed since it
    // began, with their releases; false for the release of a key pressed before, which
    // goes where it would have gone.
    bool typeInto(qv::TypedKey key)
    {
        if (ended || (!key.press && !down_.remove(key.code)))
            return false;
        if (key.press)
            down_.insert(key.code);
        keys.append(key);
        if (down_.isEmpty() && whenUp_)
            std::exchange(whenUp_, {})();
        return true;
    }

    bool take(const QKeyEvent &) override { return false; }
    bool holding() const override { return !ended; }
    void whenKeysUp(std::function<void()> then) override
    {
        if (down_.isEmpty())
            then();
        else
            whenUp_ = std::move(then);
    }
    // As on the desktop, a key still down comes back whole: its release follows.
    QList<qv::TypedKey> end() override
    {
        ended = true;
        QList<qv::TypedKey> all = std::exchange(keys, {});
        for (const quint32 code : std::exchange(down_, {}))
            all.append(qv::TypedKey{code, false});
        return all;
    }
    void openForPaste() override { ++opened; }
    bool closeAfterPaste() override
    {
        ++passed;
        return true;
    }
    QList<qv::TypedKey> held() const override { return ended ? QList<qv::TypedKey>() : keys; }
    QList<qv::TypedKey> takeHeld(qsizetype count) override
    {
        const QList<qv::TypedKey> front = keys.mid(0, count);
        keys.remove(0, front.size());
        return front;
    }

    int opened = 0;
    int passed = 0; // paste keys let past it
    bool ended = false;
    QList<qv::TypedKey> keys; // held now
    std::shared_ptr<bool> gone = std::make_shared<bool>(false); // set as it is destroyed

private:
    QSet<quint32> down_;
    std::function<void()> whenUp_;
};

} // namespace qvtest
