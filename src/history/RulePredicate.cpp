/*
 * Translates one rule into a Predicate over HistoryItem rows. RulePredicate::forOption picks the
 * condition for the rule's kind, and anyContent and anyContentOfTypes wrap tests on an item's
 * contents in a subquery. withInclude then negates the result for excluding rules; as the negation
 * stays outside the subquery, excluding means that no content qualifies, not that some content
 * fails to. Arguments are listed in the order of their question marks in the SQL text, and a rule
 * with nothing to test becomes a constant.
 */
#include "history/RulePredicate.h"

#include "history/PasteboardType.h"
#include "history/SmartListOption.h"
#include "store/GroupItem.h"

#include <QRegularExpression>

namespace qv {

namespace {

// Items with at least one content that satisfies `condition` (SQL over the content
// alias c). A non-correlated IN lets SQLite scan the contents once per fetch.
Predicate anyContent(const QString &condition, const QVariantList &args)
{
    // The NOT NULL test matters once the predicate is negated: with a NULL among the subquery's
    // ids, NOT IN gives NULL instead of true, and an excluding rule would select nothing.
    // `condition` is appended after AND without parentheses, so a condition with an OR at its top
    // level must bring its own.
    return Predicate::sql(QStringLiteral("\"HistoryItem\".id IN (SELECT c.\"item_id\" FROM \"HistoryItemContent\" c "
                                         "WHERE c.\"item_id\" IS NOT NULL AND ")
                              + condition + QLatin1Char(')'),
                          args);
}

Predicate anyContentOfTypes(const QStringList &types, RulePredicate::Shape shape = RulePredicate::Shape::Scan)
{
    // A kind without types gives a constant here; withInclude turns it into a match for every item
    // when the rule excludes.
    if (types.isEmpty())
        return RulePredicate::alwaysFalse();
    QString marks;
    QVariantList args;
    for (const QString &t : types) {
        // Three types give "?,?,?" and three arguments in the same order.
        marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
        args << t;
    }
    // EXISTS yields 0 or 1 but no NULL, so this form can be negated without a NOT NULL test.
    if (shape == RulePredicate::Shape::Probe)
        return Predicate::sql(QStringLiteral("EXISTS (SELECT 1 FROM \"HistoryItemContent\" c WHERE c.\"item_id\" = "
                                             "\"HistoryItem\".id AND c.\"type\" IN (")
                                  + marks + QStringLiteral("))"),
                              args);
    // Read from the (item, type) index alone, once per fetch.
    return Predicate::sql(QStringLiteral("\"HistoryItem\".id IN (SELECT c.\"item_id\" FROM \"HistoryItemContent\" c "
                                         "WHERE c.\"item_id\" IS NOT NULL AND c.\"type\" IN (")
                              + marks + QStringLiteral("))"),
                          args);
}

Predicate withInclude(const Predicate &p, bool include) { return include ? p : !p; }

// The same escaping and word bounds as the foundation's whole-word test, so that "c++"
// is a word and a dot in the keyword is a dot.
QString wholeWordPattern(const QString &keyword)
{
    // "c++" becomes (?<!\w)c\+\+(?!\w), which is found in "use c++ now" but not in "c++x". A plain
    // \b after the last plus would fail before a space, since neither side is a word character.
    return QStringLiteral("(?<!\\w)") + QRegularExpression::escape(keyword) + QStringLiteral("(?!\\w)");
}

Predicate keywordPredicate(const KeywordFilterData &k)
{
    if (k.keyword.isEmpty())
        return k.include ? RulePredicate::alwaysTrue() : RulePredicate::alwaysFalse();
    const int ci = k.caseSensitive ? 0 : 1;
    // A content without a summary does not qualify, so an item that has only such contents is kept
    // by an excluding rule.
    const QString metadata = QStringLiteral("c.\"metadata\" IS NOT NULL AND ");
    Predicate p;
    switch (k.type) {
    // The third argument of qv_text_match picks the position: 0 anywhere, 1 at the beginning, 2 at
    // the end. The last one, `ci`, is 1 to ignore case.
    case KeywordMatchType::Contains:
        p = anyContent(metadata + QStringLiteral("qv_text_match(c.\"metadata\", ?, 0, ?)"), {k.keyword, ci});
        break;
    case KeywordMatchType::StartsWith:
        p = anyContent(metadata + QStringLiteral("qv_text_match(c.\"metadata\", ?, 1, ?)"), {k.keyword, ci});
        break;
    case KeywordMatchType::EndsWith:
        p = anyContent(metadata + QStringLiteral("qv_text_match(c.\"metadata\", ?, 2, ?)"), {k.keyword, ci});
        break;
    case KeywordMatchType::MatchesWord:
        p = anyContent(metadata + QStringLiteral("qv_regex_find(c.\"metadata\", ?, ?)"),
                       {wholeWordPattern(k.keyword), ci});
        break;
    case KeywordMatchType::Regex:
        // REGEXP takes just two operands and has no place for `ci`, so ignoring case is written
        // into the pattern itself.
        p = anyContent(metadata + QStringLiteral("c.\"metadata\" REGEXP ?"),
                       {k.caseSensitive ? k.keyword : QStringLiteral("(?i)") + k.keyword});
        break;
    }
    return withInclude(p, k.include);
}

QString lengthOperator(TextLengthCompare c)
{
    // An operator cannot be a bound argument and has to be spliced into the SQL, so this function
    // returns nothing but literals. The last return serves a value outside the enumerators.
    switch (c) {
    case TextLengthCompare::Lt:
        return QStringLiteral("<");
    case TextLengthCompare::LtOrEq:
        return QStringLiteral("<=");
    case TextLengthCompare::Gt:
        return QStringLiteral(">");
    case TextLengthCompare::GtOrEq:
        return QStringLiteral(">=");
    case TextLengthCompare::Eq:
        return QStringLiteral("=");
    }
    return QStringLiteral("=");
}

} // namespace

bool RulePredicate::testsTypesOnly(const SmartListOption &o)
{
    // Keep this in step with forOption: these are the two kinds that pass `shape` on. A link rule
    // tests types too, but also reads texts.
    return o.option == FilterType::MediaType || o.option == FilterType::IsRemote;
}

Predicate RulePredicate::alwaysFalse() { return Predicate::sql(QStringLiteral("0")); }

const QString &RulePredicate::linkPattern()
{
    static const QString p = QStringLiteral("(https?:\\/\\/)([\\w\\-]+\\.)+[\\w\\-]+(\\/[\\w\\- .\\/?%&=]*)?");
    return p;
}

Predicate RulePredicate::forOption(const SmartListOption &o, Shape shape)
{
    switch (o.option) {
    case FilterType::Keyword:
        return keywordPredicate(o.keywordFilterData);
    case FilterType::MediaType:
        return withInclude(anyContentOfTypes(MediaTypes::pasteboardTypes(o.mediaTypeFilterData.type), shape),
                           o.mediaTypeFilterData.include);
    case FilterType::TextLength:
        // The operator comes from the program's fixed table; the number is bound.
        return anyContent(QStringLiteral("c.\"metadata\" IS NOT NULL AND qv_utf16_length(c.\"metadata\") ")
                              + lengthOperator(o.textLengthFilterData.compare) + QStringLiteral(" ?"),
                          {o.textLengthFilterData.number});
    case FilterType::SourceApp:
        if (o.sourceAppFilterData.app.isEmpty())
            return o.sourceAppFilterData.include ? alwaysTrue() : alwaysFalse();
        return withInclude(Predicate::equals(QStringLiteral("application"), o.sourceAppFilterData.app),
                           o.sourceAppFilterData.include);
    case FilterType::Group:
        // A deleted list is treated like a missing one, before its id is asked for. An including
        // rule then restricts nothing, whereas RuleMatcher finds no match for it.
        if (!o.groupFilterData.group || o.groupFilterData.group->isDeleted())
            return o.groupFilterData.include ? alwaysTrue() : alwaysFalse();
        return withInclude(Predicate::relatedTo(QStringLiteral("groups"), o.groupFilterData.group->objectId()),
                           o.groupFilterData.include);
    case FilterType::IsLink: {
        // The tests are separate subqueries combined per item, so the address may stand in another
        // content than the plain-text one. `shape` has no effect on this kind.
        const Predicate linkTyped = anyContentOfTypes(MediaTypes::pasteboardTypes(MediaType::Link));
        const Predicate textTyped = anyContentOfTypes(MediaTypes::pasteboardTypes(MediaType::Text));
        const Predicate addressText =
            anyContent(QStringLiteral("c.\"metadata\" IS NOT NULL AND c.\"metadata\" REGEXP ?"), {linkPattern()});
        return withInclude(linkTyped || (textTyped && addressText), o.linkFilterData.isLink);
    }
    case FilterType::IsRemote:
        return withInclude(anyContentOfTypes({PasteboardType::remoteClipboard.rawValue()}, shape),
                           o.remoteFilterData.isRemote);
    }
    // Reached only by a value outside the enumerators: such a rule selects nothing, whatever it
    // includes or excludes.
    return alwaysFalse();
}

} // namespace qv
