#pragma once

namespace qv::ForwardTexts {

// What a second start or a script command prints when the running instance gives no
// answer. Plain texts: the command client (src/launcher), which has no Qt, prints them too.
inline constexpr char kNotRunning[] = "quorvella: Quorvella is not running\n";
inline constexpr char kNoAnswer[] = "quorvella: the running instance did not answer\n";
// %d: the seconds waited.
inline constexpr char kTimedOutFormat[] =
    "quorvella: Quorvella is running but did not answer within %d seconds; it may be busy, try again later\n";

} // namespace qv::ForwardTexts
