#pragma once

#include "foundation/Defaults.h"
#include "foundation/UserDefaults.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace qvbench {

// The private profile a history benchmark runs in: its data, cache and configuration
// folders and its settings file under `folder`, and no copy sound.
inline void usePrivateProfile(const QString &folder)
{
    qputenv("XDG_DATA_HOME", (folder + QStringLiteral("/xdg-data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (folder + QStringLiteral("/xdg-cache")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (folder + QStringLiteral("/xdg-config")).toLocal8Bit());
    qv::UserDefaults::useFile(folder + QStringLiteral("/settings.ini"));
    qv::Defaults::playSounds.set(false);
}

inline int runBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qvbench
