/*
 * Turns a pasteboard copy into a short readable name in two stages. readPasteboardObject() opens a
 * property list wrapped in another one; decode() unarchives the inner list and walks its "objects"
 * for a name and a count. The recursion lives in Walk, whose methods call each other and share one
 * budget, and each public process call starts a Walk of its own. Failures on the way end in an
 * empty result or the caller's fallback.
 */
#include "capture/FinalCutProPasteboardManager.h"

#include "capture/CaptureLog.h"
#include "capture/FinalCutProTrace.h"
#include "capture/PListArchiver.h"
#include "foundation/BinaryPropertyList.h"
#include "foundation/KeyedArchive.h"
#include "foundation/XmlPropertyList.h"

#include <QFileInfo>
#include <QUrl>

namespace qv {

namespace {

// Pasteboard data of a real copy is far below these; anything beyond is refused.
constexpr qsizetype kMaxPasteboardBytes = 32 * 1024 * 1024;
// The walk recurses, so the depth limit protects the call stack, while the step limit bounds the
// time spent on wide trees.
constexpr int kMaxWalkDepth = 256;
constexpr qint64 kMaxWalkSteps = 1'000'000;

// Markers sit among the copied items but are not clips: they give no name, are not counted, and
// their children are not visited.
bool isMarker(const QString &cls)
{
    return cls == QLatin1String("FFAnchoredTimeMarker") || cls == QLatin1String("FFAnchoredKeywordMarker")
           || cls == QLatin1String("FFAnchoredFavoriteMarker");
}

using WalkResult = FinalCutProPasteboardManager::WalkResult;

// One walk: shares the depth and step budget between the recursive calls. Once the
// budget is spent every call gives nothing, so the walk unwinds at once.
class Walk {
public:
    bool exceeded() const { return exceeded_; }

    WalkResult object(const PlistValue &v, int depth)
    {
        if (!enter(depth))
            return {};
        qCDebug(lcFcp) << "processObject";
        // The depth is handed on unchanged, so a value reached through here uses two steps but
        // only one level.
        if (v.isDict())
            return content(v, depth);
        if (v.isArray())
            return array(v, depth);
        return {};
    }

    WalkResult array(const PlistValue &v, int depth)
    {
        if (!enter(depth))
            return {};
        qCDebug(lcFcp) << "processArray";
        WalkResult r;
        for (const PlistValue &e : v.toArray()) {
            WalkResult sub = e.isDict() ? content(e, depth + 1) : e.isArray() ? array(e, depth + 1) : WalkResult{};
            // A partial count would be misleading, so a walk over budget drops what it has
            // gathered.
            if (exceeded_)
                return {};
            // The first name in order wins while the counts add up: three named clips starting
            // with "Interview" give that name and a count of 3.
            if (!r.name && sub.name)
                r.name = sub.name;
            r.count += sub.count;
        }
        return r;
    }

    WalkResult content(const PlistValue &dict, int depth)
    {
        if (!enter(depth))
            return {};
        qCDebug(lcFcp) << "processContent";
        const auto cls = FinalCutProPasteboardManager::className(dict);
        if (!cls) {
            // A plain dictionary: a title effect names itself after its template.
            const PlistValue *title = dict.find(QStringLiteral("effect.video.title"));
            if (title && title->isArray() && !title->toArray().empty() && title->toArray().front().isString()) {
                const QUrl url(title->toArray().front().toString(), QUrl::StrictMode);
                if (url.isValid()) {
                    // Only the last suffix is dropped, so a path ending in "Basic.Title.moti"
                    // gives "Basic.Title".
                    const QString name = QFileInfo(url.path()).completeBaseName();
                    qCDebug(lcFcp) << "effectTitle, length" << name.size();
                    // The count of 0 means a title effect can lend its name without adding to the
                    // number of clips.
                    return WalkResult{name, 0};
                }
            }
            return {};
        }
        qCDebug(lcFcp) << "get classname";
        if (isMarker(*cls)) {
            qCDebug(lcFcp) << "excluded";
            return {};
        }
        const PlistValue *displayName = dict.find(QStringLiteral("displayName"));
        // The timeline container is only a wrapper: its own name is neither used nor counted, and
        // the result is that of its contained items alone.
        if (displayName && displayName->isString() && displayName->toString() == QLatin1String("__timelineContainerClip")) {
            const PlistValue *contained = dict.find(QStringLiteral("containedItems"));
            return contained ? object(*contained, depth + 1) : WalkResult{};
        }
        WalkResult r;
        if (displayName && displayName->isString()) {
            r.name = displayName->toString();
            r.count = 1;
            qCDebug(lcFcp) << "displayname, length" << r.name->size();
        }
        // A gap loses its own name and count, but its children are still walked below, so a clip
        // anchored to a gap is found.
        if (*cls == QLatin1String("FFAnchoredGapGeneratorComponent")) {
            qCDebug(lcFcp) << "is gap";
            r = {};
        }
        // Adds the children under one key, except for the class that must not be followed there.
        // The item's own name takes precedence; a child's name serves only when there is none.
        const auto walkChildren = [&](const char *key, const char *skipClass) {
            const PlistValue *items = dict.find(QLatin1String(key));
            if (!items || *cls == QLatin1String(skipClass))
                return;
            qCDebug(lcFcp) << key;
            const WalkResult sub = object(*items, depth + 1);
            r.count += sub.count;
            if (!r.name)
                r.name = sub.name;
        };
        // A collection counts as one item, whatever it contains; its anchored items are still
        // added.
        walkChildren("containedItems", "FFAnchoredCollection");
        if (exceeded_)
            return {};
        walkChildren("anchoredItems", "FFAnchoredGeneratorComponent");
        if (exceeded_)
            return {};
        // No count is lost here, since counts arise only together with a name.
        if (!r.name) {
            qCDebug(lcFcp) << "return nil";
            return {};
        }
        qCDebug(lcFcp) << "return, count" << r.count;
        return r;
    }

private:
    bool enter(int depth)
    {
        if (exceeded_)
            return false;
        // Depth 256 is still allowed, 257 is not. The flag is never cleared, so a Walk serves for
        // one walk only.
        if (depth > kMaxWalkDepth || ++steps_ > kMaxWalkSteps) {
            exceeded_ = true;
            return false;
        }
        return true;
    }

    qint64 steps_ = 0;
    bool exceeded_ = false;
};

// A binary or an XML property list, whichever the bytes are.
BinaryPropertyList::ReadResult readPropertyList(const QByteArray &bytes)
{
    BinaryPropertyList::Limits limits;
    limits.maxInputBytes = kMaxPasteboardBytes;
    // The format is judged from the bytes at each level, so a binary list may wrap an XML one and
    // the reverse. Both levels get the same size limit.
    if (XmlPropertyList::looksLikeXml(bytes))
        return XmlPropertyList::read(bytes, limits);
    return BinaryPropertyList::read(bytes, limits);
}

WalkResult finish(const Walk &walk, const WalkResult &r)
{
    if (walk.exceeded()) {
        qCWarning(lcFcp) << "clip walk refused: nested deeper than" << kMaxWalkDepth << "or more than" << kMaxWalkSteps
                         << "steps";
        return {};
    }
    return r;
}

} // namespace

std::optional<PlistValue> FinalCutProPasteboardManager::readPasteboardObject(const QByteArray &bytes, QString *why)
{
    auto refuse = [&](const QString &reason) -> std::optional<PlistValue> {
        // Only the reason and the size are logged, not the content.
        qCWarning(lcFcp).noquote() << "pasteboard data refused:" << reason << QStringLiteral("(%1 bytes)").arg(bytes.size());
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const auto outer = readPropertyList(bytes);
    if (!outer.ok())
        return refuse(QStringLiteral("outer property list: ") + outer.error);
    const PlistValue *wrapped = outer.value->find(QStringLiteral("ffpasteboardobject"));
    if (!outer.value->isDict())
        return refuse(QStringLiteral("outer property list is not a dictionary"));
    if (!wrapped || !wrapped->isData())
        return refuse(QStringLiteral("no ffpasteboardobject data"));
    const auto inner = readPropertyList(wrapped->toData());
    if (!inner.ok())
        return refuse(QStringLiteral("inner property list: ") + inner.error);
    if (!inner.value->isDict())
        return refuse(QStringLiteral("inner property list is not a dictionary"));
    return inner.value;
}

QString FinalCutProPasteboardManager::decode(const PlistValue &innerPlist, const QString &fallback)
{
    QString why;
    // Resolves the archive into a plain tree, which is the form the walk expects.
    const auto tree = PListArchiver::unarchive(innerPlist, {}, &why);
    if (!tree) {
        qCInfo(lcFcp).noquote() << "archive refused:" << why;
        return fallback;
    }
    FinalCutProTrace::print(QStringLiteral("fcp unarchived"));
    if (!tree->isDict()) {
        FinalCutProTrace::print(QStringLiteral("fcp unarchivedDict not dict"));
        return fallback;
    }
    const PlistValue *root = tree->find(QStringLiteral("root"));
    if (!root) {
        FinalCutProTrace::print(QStringLiteral("fcp unarchivedDict no root"));
        return fallback;
    }
    if (!root->isDict()) {
        FinalCutProTrace::print(QStringLiteral("fcp root not dict"));
        return fallback;
    }
    const PlistValue *objects = root->find(QStringLiteral("objects"));
    if (!objects) {
        FinalCutProTrace::print(QStringLiteral("fcp no objects"));
        return fallback;
    }
    FinalCutProTrace::print(QStringLiteral("fcp rootObjects"));
    const WalkResult r = processObject(*objects);
    if (!r.name)
        return fallback;
    // A count of 0 occurs when the name came from a title effect alone.
    if (r.count < 2)
        return *r.name;
    // The named clip is not among the extra ones: a count of 3 gives "(+2)".
    return *r.name + QStringLiteral(" (+%1)").arg(r.count - 1);
}

FinalCutProPasteboardManager::WalkResult FinalCutProPasteboardManager::processObject(const PlistValue &value)
{
    Walk walk;
    // finish() takes the walk by reference and its body runs after the walk is done, so it sees
    // the final state of the budget.
    return finish(walk, walk.object(value, 0));
}

FinalCutProPasteboardManager::WalkResult FinalCutProPasteboardManager::processContent(const PlistValue &dict)
{
    Walk walk;
    return finish(walk, walk.content(dict, 0));
}

FinalCutProPasteboardManager::WalkResult FinalCutProPasteboardManager::processArray(const PlistValue &array)
{
    Walk walk;
    return finish(walk, walk.array(array, 0));
}

std::optional<QString> FinalCutProPasteboardManager::className(const PlistValue &dict)
{
    return KeyedArchive::className(dict);
}

} // namespace qv
