#pragma once

#include <QColor>
#include <QString>

namespace qv {

// The colour of a hex colour text, read the way the design's colour tables were
// written: the text is trimmed of every non-alphanumeric character at both ends, a
// hexadecimal number is read from its start (an optional "0x" prefix, up to the first
// character that is no hex digit, 0 when nothing can be read), and the count of
// characters of the trimmed text decides the layout: 3 (RGB, 4 bits each), 6 (RRGGBB)
// or 8 (AARRGGBB, alpha first). Any other count gives opaque white. Never fails.
class HexColor {
public:
    HexColor() = delete;

    static QColor color(const QString &text);
};

} // namespace qv
