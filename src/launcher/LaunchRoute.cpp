/*
 * Chooses a launch route from the arguments and the display alone, without contacting an instance.
 * Launch options are dropped first, then the first remaining word decides.
 */
#include "launcher/LaunchRoute.h"

#include "platform/InstanceClient.h"

#include <algorithm>

namespace qv::launcher {

namespace {

// Launch arguments of the program itself; they are not commands (AppCommand::isLaunchOption).
bool isLaunchOption(const std::string &argument)
{
    return argument == "ui-testing" || argument == "--quickmenu-automation-trigger";
}

} // namespace

Route routeFor(const std::vector<std::string> &arguments, bool hasDisplay)
{
    std::vector<std::string> words;
    for (const std::string &a : arguments) {
        // Checked before the word is used, so one bad argument overrides even a valid command.
        if (!InstanceClient::isUtf8(a))
            return Route::Program;
        if (!isLaunchOption(a))
            words.push_back(a);
    }
    if (words.empty())
        return hasDisplay ? Route::Start : Route::Program;
    const std::string &verb = words.front();
    // These verbs need no display. "get 2" gives Command, but "--image" anywhere among the words
    // gives Program.
    if (verb == "get" || verb == "select" || verb == "clear")
        return std::find(words.begin(), words.end(), "--image") == words.end() ? Route::Command : Route::Program;
    // Only the first word can be a link; one after another word leads to Program.
    if (verb.find("://") != std::string::npos)
        return hasDisplay ? Route::Start : Route::Program;
    return Route::Program;
}

} // namespace qv::launcher
