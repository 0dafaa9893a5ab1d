#pragma once

#include <string>
#include <vector>

namespace qv::launcher {

// What the `quorvella` command does with its arguments before anything heavy is loaded.
// Only what the running instance answers takes the quick road; everything the program
// answers by itself, and every start that finds no instance, runs the program, which
// reads the arguments in full and says the same as ever.
enum class Route {
    Command, // get, select, clear: asked of the running instance
    Start,   // no command, or a link: handed to the running instance, else the program starts
    Program, // help, version, a wrong word, get --image (the program writes the file),
             // arguments that are not UTF-8, or no display to start on
};

// arguments: without the program name. hasDisplay: $DISPLAY or $QT_QPA_PLATFORM is set.
Route routeFor(const std::vector<std::string> &arguments, bool hasDisplay);

} // namespace qv::launcher
