#pragma once

#include "platform/KeyHold.h"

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

    // The user typed `key` while the hold holds: it keeps it.
    void typeInto(qv::TypedKey key)
    {
        if (!ended)
            keys.append(key);
    }

    bool take(const QKeyEvent &) override { return false; }
    bool holding() const override { return !ended; }
    void whenKeysUp(std::function<void()> then) override { then(); }
    QList<qv::TypedKey> end() override
    {
        ended = true;
        return std::exchange(keys, {});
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
};

} // namespace qvtest
