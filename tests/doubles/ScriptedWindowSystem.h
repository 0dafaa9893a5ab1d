#pragma once

#include "doubles/ScriptedKeyHold.h"
#include "platform/WindowSystem.h"

#include <memory>

namespace qvtest {

// A desktop whose keys can be held (holdKeys), one hold at a time as on X11; the test
// types into the hold it handed out last. No window of the program takes the keyboard.
class ScriptedWindowSystem : public qv::WindowSystem {
    Q_OBJECT
public:
    using qv::WindowSystem::WindowSystem;

    bool grabKeyboard(QWindow *) override { return false; }
    void releaseKeyboard() override {}
    QWindow *keyboardGrabWindow() const override { return nullptr; }
    std::unique_ptr<qv::KeyHold> holdKeys() override
    {
        if (hold() && hold()->holding())
            return nullptr;
        auto made = std::make_unique<ScriptedKeyHold>(false);
        last_ = made.get();
        lastGone_ = made->gone;
        ++holds;
        return made;
    }
    void setFloating(QWindow *, bool) override {}
    void setOnAllSpaces(QWindow *, bool) override {}

    // The hold handed out last while its owner keeps it; null once it is gone.
    ScriptedKeyHold *hold() const { return lastGone_ && !*lastGone_ ? last_ : nullptr; }
    int holds = 0; // handed out so far

private:
    ScriptedKeyHold *last_ = nullptr;
    std::shared_ptr<bool> lastGone_;
};

} // namespace qvtest
