#pragma once

#include <QFont>

namespace qv {

// The design's text styles as fonts derived from the desktop's body font, in the
// same proportions (large title 26, title 22, title-3 20, body and headline 13,
// subheadline 11, footnote 10; the headline is bold).
class TextStyles {
public:
    TextStyles() = delete;

    static QFont largeTitle();
    static QFont title();
    static QFont title3();
    static QFont headline();
    static QFont body();
    static QFont subheadline();
    static QFont footnote();
};

} // namespace qv
