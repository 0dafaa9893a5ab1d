#pragma once

namespace qv {

// The program's identity. The bundle identifier names its data, config and cache
// folders and is the program's own pasteboard type.
inline constexpr const char kBundleIdentifier[] = "com.pelmoris.quorvella.mac";
inline constexpr const char kApplicationName[] = "Quorvella";
inline constexpr const char kApplicationVersion[] = QV_VERSION;
// The build number shown beside the version; empty for a build without one.
inline constexpr const char kApplicationBuild[] = QV_BUILD;

} // namespace qv
