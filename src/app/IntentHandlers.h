#pragma once

#include <QByteArray>
#include <QFlags>
#include <QFuture>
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

// One history item handed to the caller. The texts are UTF-8 (a plain text that is not is
// given as it is stored), as they go out: a text of many megabytes is passed on as it is
// stored, never decoded and encoded again.
struct IntentHistoryItem {
    QString identifier;    // the item's title
    QString displayString; // the item's title
    std::optional<QByteArray> text;
    std::optional<QByteArray> html;
    std::optional<QByteArray> richText;
    std::optional<QByteArray> image; // PNG
    QList<QUrl> files; // every file the item refers to, in the order they were copied
};

struct SelectResponse {
    Code code = Code::unspecified;
    QByteArray value; // the item's text as loadText gives it
};
struct GetResponse {
    Code code = Code::unspecified;
    std::optional<IntentHistoryItem> item;
};
struct ClearResponse {
    Code code = Code::unspecified;
};

// The fields a caller may ask for; only those asked are worked out.
enum class Field { Text = 0x1, Html = 0x2, RichText = 0x4, File = 0x8, Image = 0x10 };
Q_DECLARE_FLAGS(Fields, Field)
inline constexpr Fields kAllFields = Fields(0x1f);

// The item's text (ItemText::plainText) as UTF-8; plain-text bytes that are not UTF-8
// are given as they are stored (what pasting the item gives). A long plain text is read
// and checked on a worker and passed on as stored; a short one, or the text of rich text
// or HTML, is worked out on the item's thread. Call on the item's thread.
QFuture<std::optional<QByteArray>> loadText(const HistoryItem &item);
// The bytes of the first content of `types` when they are UTF-8 (a byte-order mark
// dropped), read and checked on a worker. Call on the item's thread.
QFuture<std::optional<QByteArray>> loadUtf8(const HistoryItem &item, const QStringList &types);
// The item's image as PNG (PNG bytes are passed on as they are, other formats are
// decoded and encoded again), read and converted on a worker. Call on the item's thread.
//
// Each future here finishes on a worker or on the item's thread: continue it with
// whenFinished, never with QFuture::then().
QFuture<std::optional<QByteArray>> loadImagePng(const HistoryItem &item);
// Image bytes of any readable format as PNG; none when they are no image.
std::optional<QByteArray> toPng(const QByteArray &bytes);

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

// Get: the N-th newest item, or the item highlighted in the open quick menu (none when
// the quick menu is closed). Only the asked fields are filled. Contents are read and
// converted off the GUI thread, and the completion runs once they are there, on a later
// turn of the GUI thread's event loop (before handle returns when only the files were
// asked for; never when the controller is gone).
class GetIntentHandler {
public:
    // `selectedItem`: the highlighted item of the open quick menu, null when none.
    explicit GetIntentHandler(Quendle &quendle, std::function<HistoryItem *()> selectedItem = {})
        : quendle_(quendle)
        , selectedItem_(std::move(selectedItem))
    {
    }
    void handle(std::optional<bool> selected, std::optional<int> number, Intents::Fields fields,
                std::function<void(Intents::GetResponse)> completion);
    void handle(std::optional<bool> selected, std::optional<int> number, std::function<void(Intents::GetResponse)> completion)
    {
        handle(selected, number, Intents::kAllFields, std::move(completion));
    }
    int positionOffset = 1;

private:
    Quendle &quendle_;
    std::function<HistoryItem *()> selectedItem_;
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

Q_DECLARE_OPERATORS_FOR_FLAGS(qv::Intents::Fields)
