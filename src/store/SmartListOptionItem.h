/*
 * Gives typed access to one smart-list rule whose values are kept by the ManagedObject base. Each
 * attribute's getter and setter pass the same Attribute to the base accessor of the matching kind,
 * so the class has no data fields of its own. The relationship methods are defined in the .cpp,
 * where GroupItem is a complete type.
 */
#pragma once

#include "store/FetchRequest.h"
#include "store/ManagedObject.h"

namespace qv {

class GroupItem;

// One rule of a smart list. Attributes as in the model; to-one `filterGroup` (inverse
// GroupItem.filteredInSmartListOptions) and `group` (inverse GroupItem.smartListOptions).
// The vocabulary of `type`, `mediaType`, `textLengthCompare` belongs to the lists layer.
// Use: `auto *o = ctx.insert<SmartListOptionItem>(); o->setType("keyword"); group->addSmartListOptionsObject(o);`.
class SmartListOptionItem : public ManagedObject {
public:
    // The constructor and fetchRequest() both use this constant, so an object and the query for it
    // name the same entity.
    static constexpr EntityKind kEntity = EntityKind::SmartListOptionItem;
    // The positions are the keys that the accessors pass to the base class: GroupInclude is 0 and
    // Type is 13. A name added in the middle shifts those after it.
    enum Attribute { GroupInclude, IsLink, IsRemote, Keyword, KeywordCaseSensitive, KeywordInclude, KeywordMatchType, MediaType,
                     MediaTypeInclude, SourceApp, SourceAppInclude, TextLengthCompare, TextLengthNumber, Type };
    // Numbered apart from the attributes, so FilterGroup and GroupInclude are both 0; pass these
    // to the relationship calls only.
    enum Relationship { FilterGroup, Group };

    SmartListOptionItem() : ManagedObject(kEntity) {}
    static FetchRequest fetchRequest();

    bool groupInclude() const { return boolAt(GroupInclude); }
    void setGroupInclude(bool v) { setBool(GroupInclude, v); }
    bool isLink() const { return boolAt(IsLink); }
    void setIsLink(bool v) { setBool(IsLink, v); }
    bool isRemote() const { return boolAt(IsRemote); }
    void setIsRemote(bool v) { setBool(IsRemote, v); }
    QString keyword() const { return stringAt(Keyword); }
    void setKeyword(const QString &v) { setString(Keyword, v); }
    bool keywordCaseSensitive() const { return boolAt(KeywordCaseSensitive); }
    void setKeywordCaseSensitive(bool v) { setBool(KeywordCaseSensitive, v); }
    bool keywordInclude() const { return boolAt(KeywordInclude); }
    void setKeywordInclude(bool v) { setBool(KeywordInclude, v); }
    QString keywordMatchType() const { return stringAt(KeywordMatchType); }
    void setKeywordMatchType(const QString &v) { setString(KeywordMatchType, v); }
    QString mediaType() const { return stringAt(MediaType); }
    void setMediaType(const QString &v) { setString(MediaType, v); }
    bool mediaTypeInclude() const { return boolAt(MediaTypeInclude); }
    void setMediaTypeInclude(bool v) { setBool(MediaTypeInclude, v); }
    QString sourceApp() const { return stringAt(SourceApp); }
    void setSourceApp(const QString &v) { setString(SourceApp, v); }
    bool sourceAppInclude() const { return boolAt(SourceAppInclude); }
    void setSourceAppInclude(bool v) { setBool(SourceAppInclude, v); }
    QString textLengthCompare() const { return stringAt(TextLengthCompare); }
    void setTextLengthCompare(const QString &v) { setString(TextLengthCompare, v); }
    // The cast narrows to 32 bits; the setter takes a qint32, so a value stored through it fits.
    qint32 textLengthNumber() const { return qint32(intAt(TextLengthNumber)); }
    void setTextLengthNumber(qint32 v) { setInt(TextLengthNumber, v); }
    QString type() const { return stringAt(Type); }
    void setType(const QString &v) { setString(Type, v); }

    GroupItem *filterGroup() const;
    void setFilterGroup(GroupItem *group);
    GroupItem *group() const;
    void setGroup(GroupItem *group);
};

} // namespace qv
