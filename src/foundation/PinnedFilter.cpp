/*
 * Turns the pinned window's filter and scope into stored text and back. Writing needs nothing but
 * the value itself. Reading a list form never parses the quoted identifier: it renders each
 * visible list again and compares the texts. Both directions therefore depend on renderListId(),
 * and a change to its output would orphan the values already stored.
 */
#include "foundation/PinnedFilter.h"

#include "foundation/Trace.h"

namespace qv::PinnedForms {

namespace {
const QString kAll = QStringLiteral("all");
const QString kCurrent = QStringLiteral("current");
const QString kAppPrefix = QStringLiteral("app_");
const QString kListsPrefix = QStringLiteral("lists_");

std::optional<VisibleList> visibleListRenderedAs(const QString &rendering)
{
    // The lists are fetched anew on each call, so the answer follows what is visible now. Of
    // several lists with the same rendering, the first one fetched wins.
    for (const VisibleList &l : VisibleLists::fetch())
        if (renderListId(l.persistentId) == rendering)
            return l;
    return std::nullopt;
}
} // namespace

QString renderListId(const std::optional<QString> &persistentId)
{
    if (!persistentId)
        return QStringLiteral("nil");
    // The identifier as a quoted string literal: backslash, double quote and control
    // characters escaped, as the stored forms of earlier versions have them.
    QString quoted;
    quoted.reserve(persistentId->size() + 2);
    for (const QChar c : *persistentId) {
        switch (c.unicode()) {
        case '\\':
            quoted += QStringLiteral("\\\\");
            break;
        case '"':
            quoted += QStringLiteral("\\\"");
            break;
        case '\n':
            quoted += QStringLiteral("\\n");
            break;
        case '\r':
            quoted += QStringLiteral("\\r");
            break;
        case '\t':
            quoted += QStringLiteral("\\t");
            break;
        // NUL has its own short form and so never reaches the hexadecimal form below.
        case 0:
            quoted += QStringLiteral("\\0");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                quoted += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            else
                quoted += c;
        }
    }
    // The identifier a"b comes out as Optional("a\"b").
    return QStringLiteral("Optional(\"") + quoted + QStringLiteral("\")");
}

QString filterId(const PinnedItemFilter &filter)
{
    switch (filter.kind) {
    case PinnedItemFilter::Kind::all:
        return kAll;
    case PinnedItemFilter::Kind::current:
        return kCurrent;
    case PinnedItemFilter::Kind::app:
        return kAppPrefix + filter.bundleId;
    case PinnedItemFilter::Kind::lists:
        return kListsPrefix + renderListId(filter.list.persistentId);
    }
    // Each named kind returns above, so this serves just a value outside the enumeration.
    return kAll;
}

std::optional<PinnedItemFilter> filterFromId(const QString &id)
{
    if (id == kAll)
        return PinnedItemFilter::all();
    if (id == kCurrent)
        return PinnedItemFilter::current();
    // Whatever follows the prefix is taken as the bundle identifier unchecked, even an empty text.
    if (id.startsWith(kAppPrefix))
        return PinnedItemFilter::app(id.mid(kAppPrefix.size()));
    // A list that is no longer visible falls through to no value.
    if (id.startsWith(kListsPrefix))
        if (auto l = visibleListRenderedAs(id.mid(kListsPrefix.size())))
            return PinnedItemFilter::lists(*l);
    return std::nullopt;
}

// Uses the same texts as filterId(), so a stored scope can also be read as a filter.
QString scopeId(const PinnedScope &scope)
{
    if (scope.kind == PinnedScope::Kind::lists)
        return kListsPrefix + renderListId(scope.list.persistentId);
    return kAll;
}

// Accepts fewer forms than filterFromId(): "current" and "app_" texts give no value here. On
// success the last trace line repeats the id passed in, since a list is found by the very
// rendering that scopeId() writes.
std::optional<PinnedScope> generateScope(const QString &id)
{
    printTrace(QStringLiteral("generate scope fromId: ") + id);
    std::optional<PinnedScope> result;
    if (id == kAll) {
        result = PinnedScope::all();
    } else if (id.startsWith(kListsPrefix)) {
        const QString rendering = id.mid(kListsPrefix.size());
        printTrace(QStringLiteral("generate scope listsId: ") + rendering);
        if (auto l = visibleListRenderedAs(rendering))
            result = PinnedScope::lists(*l);
    }
    printTrace(QStringLiteral("generate scope return: ") + (result ? scopeId(*result) : QStringLiteral("nil")));
    return result;
}

} // namespace qv::PinnedForms
