// The pinned window's key monitor: Return pastes the selection, Shift+Return pastes it as
// plain text, the row labels (1-9, 0, a-z) paste that row, ↑ and ↓ move the selection
// (with Shift they extend it), Space opens and closes the preview, Escape closes it, Backspace deletes the selection, Tab moves in and out of the search field, and
// Ctrl with C, F, D, W, E or the comma copies, shows the search, deletes, closes, edits or
// opens the settings. While a text field of the window is in use most keys go to it.
// (Ctrl stands for the Command key of the design: it is the desktop's shortcut key.)
#include "pinned/PinnedViewModel.h"

#include "foundation/AULog.h"
#include "foundation/UserDefaults.h"
#include "pinned/PinnedSettings.h"
#include "pinned/UserActions.h"

#include <QKeyEvent>

namespace qv {

namespace {
bool isReturn(const QKeyEvent &e)
{
    return e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter;
}
} // namespace

std::optional<int> PinnedViewModel::labelOffset(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    if (ok) {
        // Digits only, with an optional sign: what a number key types.
        const QChar lead = text.front();
        if (lead == QLatin1Char('+') || lead == QLatin1Char('-') || lead.isDigit()) {
            const qint64 offset = n == 0 ? 9 : n - 1;
            if (offset >= INT_MIN && offset <= INT_MAX)
                return int(offset);
            return std::nullopt;
        }
    }
    // Only the ASCII letters label rows; any other letter (é, ß, ж) is not a label.
    if (text.size() == 1 && text.front() >= QLatin1Char('a') && text.front() <= QLatin1Char('z'))
        return text.front().unicode() - 'a' + 10;
    return std::nullopt;
}

QString PinnedViewModel::rowLabel(int row, int first)
{
    const int m = (((row - first) % 36) + 36) % 36;
    if (m < 9)
        return QString::number(m + 1);
    if (m == 9)
        return QStringLiteral("0");
    return QString(QChar('a' + (m - 10)));
}

bool PinnedViewModel::handleKeyEvent(const QKeyEvent &event)
{
    const bool command = event.modifiers() & Qt::ControlModifier;
    AULog::log(__FILE__, "observeKeyboards()", LogLevel::info, "has Command", command, "isEditing", !editingId_.isNull());
    if (!editingId_.isNull()) {
        // The editor gets every key; Ctrl+E closes it and still reaches it.
        if (command && event.key() == Qt::Key_E)
            toggleEdit();
        return false;
    }
    if (showSeparatorInput_)
        return false;
    if (command)
        return handleCommandKeyEvents(event);
    if (event.modifiers() & Qt::ShiftModifier)
        return handleShiftKeyEvents(event);
    return handleSingleKeyEvents(event);
}

bool PinnedViewModel::handleCommandKeyEvents(const QKeyEvent &event)
{
    // With Shift as well the key is another one (Ctrl+Shift+C): passed on.
    if (event.modifiers() & Qt::ShiftModifier)
        return false;
    switch (event.key()) {
    case Qt::Key_C: {
        if (!previewId_.isNull())
            return false;
        const QList<ObjectId> items = selectedItemsByDate();
        // Nothing selected: the key is the window's (a field's own copy).
        if (items.isEmpty())
            return false;
        actions_->copyText(items);
        return true;
    }
    case Qt::Key_F:
        toggleShowSearch();
        return true;
    case Qt::Key_D:
        deleteItems();
        return true;
    case Qt::Key_W:
        if (closeWindow)
            closeWindow();
        return true;
    case Qt::Key_E:
        toggleEdit();
        return true;
    case Qt::Key_Comma:
        if (s_.openSettings)
            s_.openSettings(QString());
        return true;
    default:
        return false;
    }
}

bool PinnedViewModel::handleShiftKeyEvents(const QKeyEvent &event)
{
    if (isReturn(event)) {
        pasteAsPlain();
        return true;
    }
    return moveByArrow(event, true);
}

bool PinnedViewModel::moveByArrow(const QKeyEvent &event, bool extend)
{
    // The list's own keys: no text field of the window uses them, the search field
    // included; an open preview or alias editor keeps them.
    if (event.key() != Qt::Key_Up && event.key() != Qt::Key_Down)
        return false;
    if (!previewId_.isNull() || editingAlias_)
        return false;
    moveSelection(event.key() == Qt::Key_Down ? 1 : -1, extend);
    return true;
}

bool PinnedViewModel::handleSingleKeyEvents(const QKeyEvent &event)
{
    // The key itself is never logged: typed keys are the user's.
    if (PinnedSettings::flag(defaults(), PinnedSettings::kShowSearch)) {
        if (event.key() == Qt::Key_Tab) {
            toggleSearchFieldFocus();
            return true;
        }
        if (isReturn(event) && searchFocused_) {
            setSearchFocused(false);
            return true;
        }
    }
    if (moveByArrow(event, false))
        return true;
    const QString text = event.text();
    if (searchFocused_ || !previewId_.isNull() || editingAlias_) {
        if (!previewId_.isNull() && (text == QLatin1String(" ") || event.key() == Qt::Key_Escape)) {
            togglePreview();
            return true;
        }
        return false;
    }
    if (!text.isEmpty()) {
        if (isReturn(event)) {
            pasteOriginal();
            return true;
        }
        if (text == QLatin1String(" ")) {
            togglePreview();
            return true;
        }
        if (const std::optional<int> offset = labelOffset(text)) {
            AULog::log(__FILE__, "handleSingleKeyEvents(_:)", LogLevel::info, "paste by label");
            pasteForIndex(*offset);
            return true;
        }
    }
    if (event.key() == Qt::Key_Backspace) {
        deleteItems();
        return true;
    }
    return false;
}

} // namespace qv
