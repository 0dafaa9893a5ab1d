#pragma once

#include <QString>

#include <functional>

namespace qv {

// Asks the user to confirm a clear. The answer comes later, on the GUI thread.
class ClearConfirmation {
public:
    struct Answer {
        bool confirmed = false;
        bool suppressFromNowOn = false; // the "don't ask again" box (not offered today)
    };
    virtual ~ClearConfirmation() = default;
    virtual void ask(const QString &message, const QString &informativeText, std::function<void(Answer)> done) = 0;
};

// The real question: a modal message box opened from the event loop, after the menu
// that asked has closed.
class MessageBoxClearConfirmation : public ClearConfirmation {
public:
    void ask(const QString &message, const QString &informativeText, std::function<void(Answer)> done) override;
};

} // namespace qv
