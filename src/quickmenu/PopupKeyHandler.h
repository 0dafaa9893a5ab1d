#pragma once

#include <QString>
#include <Qt>

#include <chrono>
#include <functional>
#include <optional>

class QKeyEvent;

namespace qv {

class QuickMenuViewState;

// One key event as the quick menu reads it. The desktop's Command key is Ctrl and its
// Option key is Alt.
struct PopupKey {
    enum class Code { other, returnKey, tab, space, backspace, escape, left, right, down, up, command };

    Code code = Code::other;
    // What the key types with the modifiers held (a letter keeps its case with Shift);
    // empty for keys that type nothing.
    QString characters;
    // What it types without modifiers (a digit key gives its digit also with Ctrl).
    QString charactersIgnoringModifiers;
    Qt::KeyboardModifiers modifiers;
    // A repeat the desktop made of a held key (on X11 a release and a press).
    bool autoRepeat = false;
    // When the key went down or up, in the desktop's milliseconds (0: unknown). How long a
    // key was held is told by these, not by when a busy program got to the events.
    unsigned long time = 0;

    bool command() const { return modifiers.testFlag(Qt::ControlModifier); }
    bool option() const { return modifiers.testFlag(Qt::AltModifier); }
    bool shift() const { return modifiers.testFlag(Qt::ShiftModifier); }
    // The digit the key types, ignoring modifiers (main row and keypad).
    std::optional<int> digit() const;

    static PopupKey from(const QKeyEvent &event);
    // For tests and tools: a key typing `text`, or a named key.
    static PopupKey typed(const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static PopupKey named(Code code, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
};

// The quick menu's keys: digits choose cards (on release; held, the format menu), arrows
// and Tab move the highlight and the pages, Space previews, Return chooses, Escape closes,
// Ctrl with a letter runs an item action, and any other typed character starts a search.
// Each handler answers whether it took the key (the popup's views never see it) or lets
// it through (the search field then gets typed text and its editing shortcuts).
//
// Key-ups that the desktop's auto-repeat makes never act: a held digit or Return acts
// once, when it is really released. Repeats the toolkit marks are dropped; on X11 a held
// key may also arrive as plain release-and-press pairs (synthetic keys ignore detectable
// auto-repeat), so the release of an acting key waits kRepeatGrace and is dropped when a
// press of the same key follows within it.
class PopupKeyHandler {
public:
    static constexpr std::chrono::milliseconds kRepeatGrace{25};

    explicit PopupKeyHandler(QuickMenuViewState &state) : state_(state) {}
    ~PopupKeyHandler();

    // Whether the popup is open (keys pass through otherwise).
    std::function<bool()> showing;
    // Whether the item options window is shown.
    std::function<bool()> optionsWindowVisible;
    // Ctrl+",": the settings window on its default page.
    std::function<void()> openSettings;
    // The key being handled is the search field's (a search is open and the key is none
    // of the popup's own): hands it to the field when it reached another widget of the
    // popup, and says whether it did. Qt delivers a key to the widget that had the focus
    // when it was read, so keys typed in a burst with the one that opened the search
    // (held for the popup while it opened, or read in one go by a busy program) reach the
    // popup before its field is there. None: the key goes on where it was going.
    std::function<bool()> typeIntoSearchField;

    // A new installation of the handler (the popup took the keyboard).
    void reset();

    bool keyDown(const PopupKey &key);
    bool keyUp(const PopupKey &key);
    // A modifier was pressed (`pressed`) or released; the event always passes on.
    void modifierChanged(const PopupKey &key, bool pressed);

    bool spaceIsDown() const { return spaceIsDown_; }

private:
    bool actOnKeyUp(const PopupKey &key);
    void flushPendingKeyUp();
    bool searchModeKeyDown(const PopupKey &key);
    bool listModeKeyDown(const PopupKey &key);
    bool commandKeyDown(const PopupKey &key);
    // How long Space was down until `up`, its release.
    std::chrono::milliseconds spaceHeld(const PopupKey &up) const;

    QuickMenuViewState &state_;
    bool spaceIsDown_ = false;
    unsigned long spaceDownStamp_ = 0; // the press's time, as the desktop stamped it
    struct PendingUp {
        PopupKey key;
        quint64 handle = 0;
    };
    std::optional<PendingUp> pendingUp_;
};

} // namespace qv
