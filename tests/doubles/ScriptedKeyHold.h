#pragma once

#include "platform/KeyHold.h"

namespace qvtest {

// A key hold that holds nothing and counts what is done with it: the paste keys let past
// it, and how it ended.
class ScriptedKeyHold : public qv::KeyHold {
public:
    explicit ScriptedKeyHold(bool stays = true) { staysPastPaste = stays; }

    bool take(const QKeyEvent &) override { return false; }
    bool holding() const override { return !ended; }
    void whenKeysUp(std::function<void()> then) override { then(); }
    QList<qv::TypedKey> end() override
    {
        ended = true;
        return {};
    }
    void openForPaste() override { ++opened; }
    bool closeAfterPaste() override
    {
        ++passed;
        return true;
    }

    int opened = 0;
    int passed = 0; // paste keys let past it
    bool ended = false;
};

} // namespace qvtest
