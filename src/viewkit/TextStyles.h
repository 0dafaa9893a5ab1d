#pragma once

#include <QFont>

namespace qv {

// The design's text styles as fonts derived from the desktop's body font, in the
// same proportions (body 13, subheadline 11, footnote 10).
class TextStyles {
public:
    TextStyles() = delete;

    static QFont body();
    static QFont subheadline();
    static QFont footnote();
};

} // namespace qv
