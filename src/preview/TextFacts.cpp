/*
 * Counts a text's line feeds and grapheme clusters straight from the view, without copying it.
 */
#include "preview/TextFacts.h"

#include <QTextBoundaryFinder>

namespace qv {

qsizetype TextFacts::lineCount(QStringView text)
{
    return text.count(QLatin1Char('\n')) + 1;
}

qsizetype TextFacts::characterCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    // The finder starts at position 0, so each boundary reached closes one cluster.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace qv
