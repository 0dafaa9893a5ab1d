#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace qv {

class Clipboard;
class HistoryItem;
class Quendle;

// The three actions offered to scripts (the command line's select, get and clear).
// Positions given by the user count from 1; the handlers subtract positionOffset.
namespace Intents {

// The standard response codes; the handlers answer success or failure.
enum class Code { unspecified = 0, ready = 1, continueInApp = 2, inProgress = 3, success = 4, failure = 5, failureRequiringAppLaunch = 6 };

// One history item handed to the caller.
struct IntentHistoryItem {
    QString identifier;    // the item's title
    QString displayString; // the item's title
    std::optional<QString> text;
    std::optional<QString> html;
    std::optional<QString> richText;
    std::optional<QByteArray> image; // PNG
    std::optional<QUrl> file;
};

struct SelectResponse {
    Code code = Code::unspecified;
    QString value;
};
struct GetResponse {
    Code code = Code::unspecified;
    std::optional<IntentHistoryItem> item;
};
struct ClearResponse {
    Code code = Code::unspecified;
};

// The fields of an item, read from its contents.
IntentHistoryItem makeIntentHistoryItem(const HistoryItem &item);

} // namespace Intents

// Select: puts the history's N-th newest item on the clipboard, as choosing it in a
// window does, and answers its text.
class SelectIntentHandler {
public:
    SelectIntentHandler(Quendle &quendle, Clipboard &clipboard) : quendle_(quendle), clipboard_(clipboard) {}
    void handle(std::optional<int> number, const std::function<void(Intents::SelectResponse)> &completion);
    int positionOffset = 1;

private:
    Quendle &quendle_;
    Clipboard &clipboard_;
};

// Get: the N-th newest item, or the item selected in the tray menu (the menu lists no
// items, so there never is one).
class GetIntentHandler {
public:
    explicit GetIntentHandler(Quendle &quendle) : quendle_(quendle) {}
    void handle(std::optional<bool> selected, std::optional<int> number, const std::function<void(Intents::GetResponse)> &completion);
    int positionOffset = 1;

private:
    Quendle &quendle_;
};

// Clear: clears the unpinned history after the usual confirmation, and answers once the
// user has answered: success only when the history was cleared.
class ClearIntentHandler {
public:
    explicit ClearIntentHandler(Quendle &quendle) : quendle_(quendle) {}
    void handle(std::function<void(Intents::ClearResponse)> completion);

private:
    Quendle &quendle_;
};

} // namespace qv
