/*
 * Builds the tutorial's catalogue as four sections, each a static inside its accessor that is made
 * on the first call and then handed out by const reference. clip() and section() wrap literal keys
 * in value objects with fresh ids. The texts stay keys here, and the views translate them when
 * they show a step.
 */
#include "tutorial/Tutorial.h"

namespace qv {

namespace {

// Fills the fields by position, so the argument order must follow the order in which Tutorial
// declares its members. The image stays empty, because the media view finds a clip's still under
// the video's name.
Tutorial clip(const char *video, const char *shortTitle, const char *title, const char *description)
{
    return Tutorial{QUuid::createUuid(), QString(), QString::fromLatin1(video), QString::fromLatin1(shortTitle),
                    QString::fromLatin1(title), QString::fromLatin1(description)};
}

TutorialSection section(const char *title, QList<Tutorial> tutorials)
{
    return TutorialSection{QUuid::createUuid(), QString::fromLatin1(title), std::move(tutorials)};
}

} // namespace

const TutorialSection &TutorialSection::mainWindow()
{
    // A local static is initialised once, even with several threads, so the ids hold for the life
    // of the process. Tutorial's operator== compares nothing else.
    static const TutorialSection s = section(
        "main_window",
        {clip("intro-1080", "main_window_intro_short", "main_window_intro", "main_window_intro_desc"),
         clip("followfrontmost-1080", "main_window_follow_frontmost", "main_window_follow_frontmost",
              "main_window_follow_frontmost_desc"),
         clip("collection-lists-1080", "main_window_manual_collection", "main_window_manual_collection",
              "main_window_manual_collection_desc"),
         clip("sketch-simple-full-1080", "main_window_sketch", "main_window_sketch", "main_window_sketch_desc"),
         clip("videolinks-1080", "main_window_videolinks_short", "main_window_videolinks", "main_window_videolinks_desc")});
    return s;
}

const TutorialSection &TutorialSection::quickMenu()
{
    // The order counts, since steps are also picked by position: the third, at index 2, is
    // quickmenu-format.
    static const TutorialSection s = section(
        "quick_menu",
        {clip("quickuse", "quick_use_short", "quick_use", "quickuse_desc"),
         clip("quickmenu-format-preset", "preset_paste_format", "preset_paste_format", "preset_paste_format_desc"),
         clip("quickmenu-format", "quick_paste_format", "quick_paste_format", "quick_paste_format_desc"),
         clip("pastestack-drag", "drag_image_to_file", "drag_image_to_file", "drag_image_to_file_desc"),
         clip("quickmenu-pinboard", "call_pinboards", "call_pinboards", "call_pinboards_desc")});
    return s;
}

const TutorialSection &TutorialSection::pasteStack()
{
    // A click on the section's heading in the sidebar selects the first entry, here
    // pastestack-present.
    static const TutorialSection s = section(
        "paste_stack",
        {clip("pastestack-present", "paste_stack_intro", "paste_stack_intro", "paste_stack_intro_desc"),
         clip("pastestack-fill-form", "paste_stack_fill_form", "paste_stack_fill_form", "paste_stack_fill_form_desc"),
         clip("pastestack-split", "paste_stack_quick_fill_form", "paste_stack_quick_fill_form",
              "paste_stack_quick_fill_form_desc"),
         clip("pastestack-collect", "paste_stack_collect", "paste_stack_collect", "paste_stack_collect_desc")});
    return s;
}

const TutorialSection &TutorialSection::statusBar()
{
    // Written out in full because clip() cannot make an image step. With the video empty, the
    // media view looks up the still statusbar_marked and pauses the player.
    static const TutorialSection s = section(
        "status_bar", {Tutorial{QUuid::createUuid(), QStringLiteral("statusbar_marked"), QString(),
                                QStringLiteral("status_bar_functions"), QStringLiteral("status_bar_functions"),
                                QStringLiteral("status_bar_functions_desc")}});
    return s;
}

} // namespace qv
