#pragma once

#include "platform/SingleInstance.h"

#include <functional>

namespace qv {

class Clipboard;
class HistoryItem;
class Quendle;
class WindowManager;

// Answers what a second start forwards: its URL, a script command (select, get, clear)
// or nothing (the user started the program again: the settings come forward). The
// reply carries the exit status and what the second start prints.
class ShellCommands {
public:
    struct Services {
        Quendle &quendle;
        Clipboard &clipboard;
        WindowManager &windows;
        std::function<QString()> urlScheme; // the program's scheme (AppURLScheme)
        // The item highlighted in the open quick menu; null when it is closed.
        std::function<HistoryItem *()> selectedItem = {};
    };

    enum ExitCode { Success = 0, Failure = 1, Usage = 2 };
    static constexpr int kMaxPrintedRouteChars = 120;

    explicit ShellCommands(Services services) : s_(std::move(services)) {}

    void handle(const InstanceRequest &request, SingleInstance::Responder respond);
    // A URL handed over on the program's own command line or by a second start: only
    // the program's scheme with the host "settings" is routed. True when routed.
    bool handleOpenURL(const QString &url);
    // Why a settings link of the program's scheme opens nothing: it names no settings
    // page (the message names the pages there are). Empty when the link opens a page,
    // and for a link that is no settings link of the program.
    static QString unknownSettingsPage(const QString &url, const QString &scheme);

private:
    Services s_;
};

} // namespace qv
