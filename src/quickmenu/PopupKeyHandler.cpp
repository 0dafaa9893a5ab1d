/*
 * Turns key presses and releases into actions on the quick menu's view state. A press first
 * settles any release still waiting, then goes to the search or the list routine depending on
 * whether a search is open. Digits and Return only arm a long press when they go down, guarded by
 * the state's isNumberDown, and choose when they come up. Releases that act are parked in a single
 * slot with a timer on the state's scheduler, and run when the timer fires or when another key
 * forces them out.
 */
#include "quickmenu/PopupKeyHandler.h"

#include "foundation/AULog.h"
#include "foundation/Trace.h"
#include "quickmenu/QuickMenuOptionsWindowController.h"
#include "quickmenu/QuickMenuViewState.h"

#include <QKeyEvent>

namespace qv {

namespace {

// Compared with a strict "greater than": 300 ms is still a tap, 301 ms is a hold.
constexpr std::chrono::milliseconds kSpaceHold{300};

// The key's digit or letter from its code: what it types without modifiers.
QString unmodifiedText(int key, const QString &typed)
{
    // Qt numbers the digit keys in sequence, so Key_7 - Key_0 is 7 and gives "7" whatever text the
    // event carried.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QString(QChar('0' + (key - Qt::Key_0)));
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar('a' + (key - Qt::Key_A)));
    // A shifted digit that reaches Qt as a symbol key, such as Key_Exclam, ends up here as "!" and
    // so does not count as a digit.
    if (typed.size() == 1 && typed.at(0).isPrint())
        return typed.toLower();
    return typed;
}

// Empty text gives false, which is why from() tests for it separately.
bool isControlText(const QString &text)
{
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

} // namespace

// toInt() alone would also accept "12", so the length is checked as well: "5" gives 5, "12" and
// empty text give nothing.
std::optional<int> PopupKey::digit() const
{
    bool ok = false;
    const int n = charactersIgnoringModifiers.toInt(&ok);
    if (!ok || charactersIgnoringModifiers.size() != 1)
        return std::nullopt;
    return n;
}

PopupKey PopupKey::from(const QKeyEvent &e)
{
    PopupKey k;
    // The mask drops flags such as KeypadModifier, so a keypad digit carries the same modifiers as
    // one from the main row.
    k.modifiers = e.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    k.autoRepeat = e.isAutoRepeat();
    k.time = e.timestamp();
    switch (e.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: k.code = Code::returnKey; break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: k.code = Code::tab; break;
    case Qt::Key_Space: k.code = Code::space; break;
    case Qt::Key_Backspace: k.code = Code::backspace; break;
    case Qt::Key_Escape: k.code = Code::escape; break;
    case Qt::Key_Left: k.code = Code::left; break;
    case Qt::Key_Right: k.code = Code::right; break;
    case Qt::Key_Down: k.code = Code::down; break;
    case Qt::Key_Up: k.code = Code::up; break;
    case Qt::Key_Control: k.code = Code::command; break;
    default: break;
    }
    // Qt reports Shift+Tab as a key of its own. Setting Shift here lets list mode tell the
    // direction from shift() alone.
    if (e.key() == Qt::Key_Backtab)
        k.modifiers |= Qt::ShiftModifier;
    QString typed = e.text();
    // With Ctrl a letter types a control character: the key's own character stands
    // for it, in capitals with Shift.
    if (isControlText(typed) || (typed.isEmpty() && k.command())) {
        // Ctrl+C arrives as U+0003 and becomes 'a' + 2, "c". Punctuation works because Qt's codes
        // from Space to tilde equal the ASCII characters, so Ctrl+comma becomes ",". Keys outside
        // these ranges, such as Delete, stay without text.
        typed.clear();
        if (e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z)
            typed = QString(QChar((k.shift() ? 'A' : 'a') + (e.key() - Qt::Key_A)));
        else if (e.key() >= Qt::Key_0 && e.key() <= Qt::Key_9)
            typed = QString(QChar('0' + (e.key() - Qt::Key_0)));
        else if (e.key() >= Qt::Key_Space && e.key() <= Qt::Key_AsciiTilde)
            typed = QString(QChar(e.key()));
    }
    // Named keys must carry no text, or list mode could take them for typing. Space is the
    // exception.
    if (k.code != Code::other && k.code != Code::space)
        typed.clear();
    k.characters = typed;
    k.charactersIgnoringModifiers = k.code == Code::other ? unmodifiedText(e.key(), typed) : QString();
    if (k.code == Code::space)
        k.charactersIgnoringModifiers = QStringLiteral(" ");
    return k;
}

// Leaves the time at 0, so how long such a Space was held is measured with the scheduler's clock.
PopupKey PopupKey::typed(const QString &text, Qt::KeyboardModifiers modifiers)
{
    PopupKey k;
    k.characters = text;
    k.charactersIgnoringModifiers = text.toLower();
    k.modifiers = modifiers;
    if (text == QLatin1String(" "))
        k.code = Code::space;
    return k;
}

PopupKey PopupKey::named(Code code, Qt::KeyboardModifiers modifiers)
{
    PopupKey k;
    k.code = code;
    k.modifiers = modifiers;
    if (code == Code::space)
        k.characters = k.charactersIgnoringModifiers = QStringLiteral(" ");
    return k;
}

namespace {
// Modifiers are left out, because they can change between the release and the press being
// compared.
bool sameKey(const PopupKey &a, const PopupKey &b)
{
    return a.code == b.code && a.charactersIgnoringModifiers == b.charactersIgnoringModifiers;
}
// The keys whose release acts (digits, Return) or ends a hold (Space, Escape).
bool releaseActs(const PopupKey &k)
{
    return k.digit().has_value() || k.code == PopupKey::Code::returnKey || k.code == PopupKey::Code::space
        || k.code == PopupKey::Code::escape;
}
} // namespace

// The scheduled callback holds a bare pointer to this handler, so it must not fire after
// destruction. The view state has to be alive still at this point.
PopupKeyHandler::~PopupKeyHandler()
{
    if (pendingUp_)
        state_.scheduler().cancel(pendingUp_->handle);
}

// Drops the waiting release without acting on it, unlike flushPendingKeyUp(): a key let go before
// the reset must not choose a card after it.
void PopupKeyHandler::reset()
{
    spaceIsDown_ = false;
    if (pendingUp_) {
        state_.scheduler().cancel(pendingUp_->handle);
        pendingUp_.reset();
    }
}

void PopupKeyHandler::flushPendingKeyUp()
{
    if (!pendingUp_)
        return;
    // Copied out, and the slot emptied, before acting: the action may lead back into this handler,
    // which must not find the same release again.
    const PopupKey key = pendingUp_->key;
    state_.scheduler().cancel(pendingUp_->handle);
    pendingUp_.reset();
    actOnKeyUp(key);
}

// The unsigned 32-bit subtraction stays right across the wrap: pressed at 4294967200 and released
// at 100 gives 196 ms.
std::chrono::milliseconds PopupKeyHandler::spaceHeld(const PopupKey &up) const
{
    // The desktop's clock is 32 bits of milliseconds, and wraps.
    if (up.time && spaceDownStamp_)
        return std::chrono::milliseconds(quint32(up.time) - quint32(spaceDownStamp_));
    // Used when either stamp is 0. This clock also counts the time the program took to get to the
    // events.
    return state_.scheduler().now() - state_.spaceDownTime;
}

bool PopupKeyHandler::keyDown(const PopupKey &keyIn)
{
    PopupKey key = keyIn;
    if (pendingUp_) {
        if (sameKey(pendingUp_->key, key)) {
            // The release just before was the desktop's repeat: the key is still down.
            state_.scheduler().cancel(pendingUp_->handle);
            pendingUp_.reset();
            // From here on the press is treated like a repeat marked by the toolkit, so a held
            // digit neither acts nor arms again.
            key.autoRepeat = true;
        } else {
            // Another key came within the grace time: the earlier release acts first, which keeps
            // the order in which the user struck the keys.
            flushPendingKeyUp();
        }
    }
    // Tested after the flush, since the release just carried out may have changed what is showing.
    // A missing callback counts as a closed popup.
    if (!showing || !showing() || state_.isEditing() || state_.isOptionsPresent())
        return false;
    // A repeat of a held key that acts on its release is still the same press.
    if (!state_.showSearch() && key.autoRepeat && (key.digit() || key.code == PopupKey::Code::returnKey))
        return true;
    // What search mode does not take is offered to the field. Without a callback, or when it
    // declines, the key passes on.
    if (state_.showSearch())
        return searchModeKeyDown(key) || (typeIntoSearchField && typeIntoSearchField());
    return listModeKeyDown(key);
}

bool PopupKeyHandler::searchModeKeyDown(const PopupKey &key)
{
    // Only digits with Ctrl or Alt are taken. A plain digit falls through to the end and is typed
    // into the search.
    if (const std::optional<int> n = key.digit(); n && key.command()) {
        state_.switchToList(*n);
        return true;
    } else if (n && key.option()) {
        state_.hoverItem(*n);
        return true;
    }
    if (key.command() && key.code == PopupKey::Code::other) {
        if (key.characters == QLatin1String("f")) {
            state_.openSearch(true);
            return true;
        }
        return false; // the field's own editing shortcuts
    }
    switch (key.code) {
    case PopupKey::Code::tab:
        state_.advance();
        return true;
    case PopupKey::Code::escape:
        state_.dropDeferredChoice();
        state_.hideSearch();
        return true;
    case PopupKey::Code::returnKey:
        state_.hideSearch();
        // keyDown() swallows Return's repeats only while no search is open, so one can arrive
        // here. It closes the search but arms no long press.
        if (!key.autoRepeat && !state_.isNumberDown) {
            state_.isNumberDown = true;
            state_.startNumberLongPress(state_.userIndex(), true);
        }
        return true;
    case PopupKey::Code::down:
        state_.moveHoverDown();
        return true;
    case PopupKey::Code::up:
        state_.moveHoverUp();
        return true;
    default:
        return false; // the field's: text, Space, Backspace, Left and Right
    }
}

// While the format menu shows, each key is swallowed without effect, Escape included. Otherwise
// digits come first, then the named keys, and what is left is either typed text or a Ctrl command.
bool PopupKeyHandler::listModeKeyDown(const PopupKey &key)
{
    // The keys the user types are never logged.
    if (state_.formatMenuShowing())
        return true;
    if (const std::optional<int> n = key.digit()) {
        if (key.command()) {
            state_.switchToList(*n);
        } else if (key.option()) {
            state_.hoverItem(*n);
        } else if (!state_.isNumberDown) {
            // Repeats of a held digit arm nothing more.
            state_.isNumberDown = true;
            state_.startNumberLongPress(*n);
        }
        return true;
    }
    switch (key.code) {
    case PopupKey::Code::tab:
        if (key.shift()) {
            if (!state_.hovered())
                state_.setUserIndex(1);
            state_.goToPreviousPage();
        } else {
            state_.advance();
        }
        return true;
    case PopupKey::Code::space:
        // Ctrl+Space leaves the switch and ends in commandKeyDown(), which has no command for " "
        // and lets it pass.
        if (key.command())
            break;
        // The preview toggles once per press; repeats find the flag set. Both clocks are noted,
        // because the release may come without a desktop stamp.
        if (!spaceIsDown_) {
            spaceIsDown_ = true;
            state_.spaceDownTime = state_.scheduler().now();
            spaceDownStamp_ = key.time;
            state_.togglePreview();
        }
        return true;
    case PopupKey::Code::returnKey:
        // Only arms the long press on the highlighted card. The choice itself is made in
        // actOnKeyUp().
        if (!state_.isNumberDown) {
            state_.isNumberDown = true;
            state_.startNumberLongPress(state_.userIndex(), true);
        }
        return true;
    case PopupKey::Code::escape:
        // With the preview open, the first Escape only ends the preview; it takes another to close
        // the popup.
        state_.dropDeferredChoice();
        if (state_.previewMode())
            state_.setPreviewMode(false);
        else if (state_.close)
            state_.close();
        return true;
    case PopupKey::Code::backspace:
        state_.deleteBackward();
        return true;
    case PopupKey::Code::down:
        state_.moveHoverDown();
        return true;
    case PopupKey::Code::up:
        state_.moveHoverUp();
        return true;
    case PopupKey::Code::left:
        // Without Ctrl the arrow does nothing, yet it counts as taken.
        if (key.command())
            state_.switchPrevTab();
        return true;
    case PopupKey::Code::right:
        if (key.command())
            state_.switchTab();
        return true;
    case PopupKey::Code::command:
        return false;
    case PopupKey::Code::other:
        break;
    }
    // Keys that type nothing, such as function keys, pass on.
    if (key.characters.isEmpty())
        return false;
    if (!key.command()) {
        // Typing starts a search (or goes on with it) holding the typed text.
        if (state_.showSearch()) {
            state_.setSearchFieldText(state_.searchFieldText() + key.characters);
            state_.openSearch(false);
        } else {
            // Emptied before the search opens, so that text left from an earlier search does not
            // end up in front of the new character.
            state_.setSearchFieldText(QString());
            state_.openSearch(true);
            state_.setSearchFieldText(state_.searchFieldText() + key.characters);
            state_.openSearch(false);
        }
        return true;
    }
    return commandKeyDown(key);
}

// Matches lower-case letters only: Ctrl+Shift+S arrives as "S" and is let through. A known letter
// counts as taken even when there is no current item, except for "c" during a preview.
bool PopupKeyHandler::commandKeyDown(const PopupKey &key)
{
    const QString c = key.characters;
    // Read once, up front, so that "c" still has its item after closing the popup.
    const ObjectId item = state_.currentItem();
    if (c == QLatin1String("h")) {
        state_.setShowHelpSheet(!state_.showHelpSheet());
    } else if (c == QLatin1String("f")) {
        state_.openSearch(true);
    } else if (c == QLatin1String("c")) {
        if (state_.previewMode())
            return false; // copying from the preview's own text
        if (!item.isNull()) {
            if (state_.close)
                state_.close();
            state_.copyItem(item);
        }
    } else if (c == QLatin1String("s")) {
        if (!item.isNull())
            state_.star(item);
    } else if (c == QLatin1String("d")) {
        if (!item.isNull())
            state_.deleteItem(item);
    } else if (c == QLatin1String("a") || c == QLatin1String("e")) {
        if (!item.isNull()) {
            if (c == QLatin1String("a"))
                state_.startAliasing(item);
            else
                state_.startEditing(item);
        }
        if (state_.optionsWindow())
            state_.optionsWindow()->close();
    } else if (c == QLatin1String(";")) {
        AULOG(info, "CMD+;");
        state_.switchTab();
    } else if (c == QLatin1String(",")) {
        AULOG(info, "CMD+,");
        // Posted, so that the settings open after this key event is done. The callback is copied,
        // so the task does not depend on this handler.
        if (openSettings)
            state_.scheduler().post([f = openSettings] { f(); });
    } else if (c == QLatin1String("m")) {
        AULOG(info, "CMD+m");
        if (!item.isNull()) {
            // The task keeps a pointer to the view state rather than to this handler; the state
            // must live until the task has run.
            QuickMenuViewState *s = &state_;
            state_.scheduler().post([s, item] { s->migrateContents(item); });
        }
    } else {
        return false;
    }
    return true;
}

// A marked repeat never acts. It counts as taken for digits and named keys, while letters pass on.
bool PopupKeyHandler::keyUp(const PopupKey &key)
{
    // The desktop's repeats of a held key: the key is still down.
    if (key.autoRepeat)
        return key.code != PopupKey::Code::other || key.digit().has_value();
    if (!showing || !showing())
        return false;
    if (releaseActs(key)) {
        // The slot holds one release. If 3 and then 5 are let go within the grace time, 3 acts now
        // and 5 takes its place.
        flushPendingKeyUp();
        PopupKeyHandler *self = this;
        pendingUp_ = PendingUp{key, state_.scheduler().schedule(kRepeatGrace, [self] {
                                   if (!self->pendingUp_)
                                       return;
                                   const PopupKey k = self->pendingUp_->key;
                                   // Emptied before acting, for the same reason as in
                                   // flushPendingKeyUp().
                                   self->pendingUp_.reset();
                                   self->actOnKeyUp(k);
                               })};
        // Answered before the action runs, so the result of the later actOnKeyUp() is not used.
        return true;
    }
    return actOnKeyUp(key);
}

// Reached at once for most keys, but up to kRepeatGrace late for those that wait, so the popup's
// state is tested again here.
bool PopupKeyHandler::actOnKeyUp(const PopupKey &key)
{
    if (!showing || !showing())
        return false;
    // With a search open, only the release of Return acts. The other states in this test let each
    // release pass.
    if (state_.showSearch() || state_.formatMenuShowing() || state_.isEditing() || state_.isOptionsPresent()) {
        if (state_.showSearch() && key.code == PopupKey::Code::returnKey) {
            state_.isNumberDown = false;
            state_.confirmSelection();
            return true;
        }
        return false;
    }
    switch (key.code) {
    // The press has already toggled the preview. Down at 1000 and up at 1180 is 180 ms, and the
    // preview stays as the press left it; up at 1450 is 450 ms, and it is turned off.
    case PopupKey::Code::space:
        spaceIsDown_ = false;
        // Held rather than tapped: the preview shows only while Space is down. A tap whose
        // release a busy program reads late is still a tap.
        if (spaceHeld(key) > kSpaceHold)
            state_.setPreviewMode(false);
        return true;
    case PopupKey::Code::escape:
        state_.isNumberDown = false;
        return true;
    case PopupKey::Code::returnKey:
        state_.isNumberDown = false;
        state_.confirmSelection();
        return true;
    default:
        break;
    }
    // With Ctrl or Alt the digit did its work on the press, so its release must not choose a card
    // as well.
    if (const std::optional<int> n = key.digit(); n && !key.command() && !key.option()) {
        state_.isNumberDown = false;
        state_.numberKeyUp(*n);
        return true;
    }
    return false;
}

void PopupKeyHandler::modifierChanged(const PopupKey &key, bool pressed)
{
    if (key.code != PopupKey::Code::command)
        return;
    if (pressed) {
        // Ctrl alone: the item options of the highlighted card.
        const bool alone = !(key.modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier));
        // Ctrl together with another modifier starts no hold, nor does Ctrl while the options
        // window is up. A missing callback counts as no window.
        if (alone && !(optionsWindowVisible && optionsWindowVisible())) {
            AULOG(info, "showQuickMenuOptions");
            state_.startCommandHold();
        }
    } else {
        // Stops on each release of Ctrl, even if the press started no hold.
        state_.stopCommandHold();
        AULOG(info, "closeQuickMenuOptions");
    }
    printTrace(QStringLiteral("flagsChanged %1 %2").arg(int(key.code)).arg(int(key.modifiers)));
}

} // namespace qv
