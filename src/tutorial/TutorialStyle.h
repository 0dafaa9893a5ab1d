#pragma once

#include <QColor>

class QScrollArea;
class QWidget;

namespace qv {

// Sizes and the accent colour shared by the tutorial's views (points).
struct TutorialStyle {
    static constexpr int windowWidth = 757;
    static constexpr int windowHeight = 540;
    static constexpr int sidebarWidth = 223;
    static constexpr int contentWidth = 534;
    static constexpr int mediaHeight = 320;

    // An opaque blue-violet (#767AFF): the sidebar's marker and the bottom bar's labels.
    static QColor accent();

    // A scroll area around `content` without frame or scroll bars (the wheel still
    // scrolls), through which the view behind it shows.
    static QScrollArea *quietScrollArea(QWidget *content);
};

} // namespace qv
