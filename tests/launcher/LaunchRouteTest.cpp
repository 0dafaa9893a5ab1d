#include "launcher/LaunchRoute.h"
#include "platform/InstanceClient.h"

#include <gtest/gtest.h>

using namespace qv::launcher;
using qv::InstanceClient::isUtf8;

namespace {

TEST(LaunchRoute, OnlyWhatTheRunningInstanceAnswersTakesTheQuickRoad)
{
    const struct {
        std::vector<std::string> args;
        bool display;
        Route route;
    } cases[] = {
        {{"get", "1"}, true, Route::Command},
        {{"get", "1"}, false, Route::Command}, // commands need no display
        {{"get", "--selected", "--html"}, true, Route::Command},
        {{"select", "3"}, true, Route::Command},
        {{"clear"}, false, Route::Command},
        {{"ui-testing", "get", "1"}, true, Route::Command},
        // A wrong command line of a command verb is the instance's to answer (or, with
        // none running, the program's).
        {{"get"}, true, Route::Command},
        {{"select", "-1"}, true, Route::Command},
        // The program writes the image file itself.
        {{"get", "1", "--image", "shot.png"}, true, Route::Program},
        {{"get", "--image", "--image"}, true, Route::Program},
        {{}, true, Route::Start},
        {{"ui-testing"}, true, Route::Start},
        {{"--quickmenu-automation-trigger"}, true, Route::Start},
        {{"qv://settings/general"}, true, Route::Start},
        {{"https://example.org"}, true, Route::Start},
        // No display: the program says so.
        {{}, false, Route::Program},
        {{"qv://settings/general"}, false, Route::Program},
        // What the program answers by itself.
        {{"--help"}, true, Route::Program},
        {{"-h"}, true, Route::Program},
        {{"help"}, true, Route::Program},
        {{"--version"}, true, Route::Program},
        {{"frobnicate"}, true, Route::Program},
        {{"--frobnicate"}, true, Route::Program},
        {{"GET", "1"}, true, Route::Program},
        // Not UTF-8: the program reads the bytes as it always did.
        {{"get", "\xff"}, true, Route::Program},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += a + ' ';
        SCOPED_TRACE(line + (c.display ? "(display)" : "(no display)"));
        EXPECT_EQ(routeFor(c.args, c.display), c.route);
    }
}

TEST(LaunchRoute, Utf8IsCheckedStrictly)
{
    const struct {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", true},
        {"\xc3", false},              // cut short
        {"\xe6\x97", false},          // cut short
        {"\x80", false},              // a continuation byte alone
        {"\xc0\xaf", false},          // overlong '/'
        {"\xe0\x80\xaf", false},      // overlong '/'
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"\xf8\x88\x80\x80\x80", false},
        {std::string("a\0b", 3), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(isUtf8(c.bytes), c.utf8);
    }
}

} // namespace
