#pragma once

#include <QIcon>
#include <QString>

namespace qv {

// An application that owns a window. `bundleIdentifier` is its desktop-file id
// ("org.kde.kate", "firefox") or, without a desktop file, its WM_CLASS class name
// ("XTerm"); the program's own windows carry the program's bundle identifier.
// Empty when the window tells nothing about its program.
struct RunningApplication {
    QString bundleIdentifier;
    QString name;
    QIcon icon;
    qint64 processId = 0; // 0 when the window does not say

    bool isValid() const { return !bundleIdentifier.isEmpty(); }
};

} // namespace qv
