#pragma once

#include "platform/PasteKeyListener.h"

namespace qvtest {

// A paste-key listener the test plays: press() is the user pressing Ctrl+V somewhere.
class ScriptedPasteKeyListener : public qv::PasteKeyListener {
    Q_OBJECT
public:
    using qv::PasteKeyListener::PasteKeyListener;

    bool isAvailable() const override { return available; }
    bool start() override
    {
        ++starts;
        listening_ = available && startWorks;
        return listening_;
    }
    void stop() override { listening_ = false; }
    bool isListening() const override { return listening_; }
    bool modifiersDown(qv::KeyEventPoster::Stroke) const override { return modifiersHeld; }

    // A paste key went down while the listener listens: the V key (code kV) or Insert.
    static constexpr quint32 kV = 55;
    static constexpr quint32 kInsert = 118;
    void press(qv::KeyEventPoster::Stroke key = qv::KeyEventPoster::Stroke::CommandV)
    {
        if (listening_)
            emit pasteKeyPressed(key, key == qv::KeyEventPoster::Stroke::ShiftInsert ? kInsert : kV);
    }

    bool modifiersHeld = true; // what modifiersDown() answers
    bool available = true;
    bool startWorks = true;
    int starts = 0;

private:
    bool listening_ = false;
};

} // namespace qvtest
