#pragma once

#include <QIcon>
#include <QString>

namespace qv {

// The tray icon by the "menuIcon" setting: "scissors", "clipboard" (a filled
// clipboard) or, for every other value, the program's own mark. Drawn, so that no
// icon theme is needed.
class StatusItemImage {
public:
    // "scissors", "clipboard.fill" or "StatusBarMenuImage".
    static QString imageName(const QString &menuIcon);
    static QIcon icon(const QString &imageName);
};

} // namespace qv
