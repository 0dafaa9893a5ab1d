/*
 * Builds the plain values a card is drawn from out of a stored item. The steps in make() depend on
 * their order: title and application come first, then the plug-in row, then the kind of the
 * previewed content. File text, colour, symbol and the untitled fallback are derived from those,
 * so a step moved up would read defaults.
 */
#include "quickmenu/HistoryCardData.h"

#include "capture/FCPPlugin.h"
#include "foundation/CoreUtils.h"
#include "quickmenu/CardTitle.h"
#include "history/ItemContents.h"
#include "history/ItemText.h"
#include "history/MediaType.h"
#include "history/PasteboardType.h"
#include "platform/AppUtils.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "viewkit/SymbolIcons.h"

#include <QFileInfo>

namespace qv {

namespace {

constexpr qsizetype kSymbolNameMaxLength = 19;
const QLatin1String kSymbolBrowser("com.apple.SFSymbols");
const QLatin1String kFinalCutType("com.apple.flexo.proFFPasteboardUTI");

// Tries the sources in order: cached data, the stored value, then the size of the local file the
// content refers to. Cached data wins even when it is empty, giving 0. QFileInfo also reports 0
// for a file that does not exist.
qint64 contentByteCount(HistoryItemContent &content)
{
    if (const auto &cached = content.cachingData())
        return cached->size();
    if (!content.value().isEmpty())
        return content.value().size();
    if (const auto path = ItemContents::localFilePath(*content.item(), {content.type()}))
        return QFileInfo(*path).size();
    return 0;
}

} // namespace

HistoryCardData HistoryCardData::make(HistoryItem &item, Plugin *plugin)
{
    HistoryCardData d;
    d.id = item.objectId();
    d.persistentId = item.persistentId();
    // Cut to what a card can show before anything measures them.
    d.title = ItemContents::displayTitle(item).value_or(QString());
    d.alias = ItemContents::displayAlias(item);
    d.application = item.application();

    const QList<GroupItem *> lists = item.groups();
    d.listCount = int(lists.size());
    if (!lists.isEmpty())
        d.listColor = lists.first()->iconBgColor();

    const QList<HistoryItemContent *> contents = item.contents();
    // Declared outside the search so that the plug-in built there lives until make() returns;
    // `plugin` points into it when the title and detail are read below.
    std::optional<FCPPlugin> finalCut;
    if (!plugin) {
        for (HistoryItemContent *c : contents) {
            if (c && c->type() == kFinalCutType) {
                plugin = &finalCut.emplace(QString(kFinalCutType));
                break;
            }
        }
    }
    if (plugin) {
        // The plug-in's row: what it titles the item with (a clip's name) and its detail.
        d.pluginRow = true;
        d.privateTitle = ItemText::shown(plugin->displayTitle(item).trimmed());
        d.privateMeta = ItemText::shown(plugin->displayDetail(item).trimmed());
    }

    const QList<HistoryItemContent *> kinds = ItemText::contentKinds(item);
    if (!kinds.isEmpty()) {
        HistoryItemContent *first = kinds.first();
        d.contentId = first->objectId();
        d.contentPersistentId = first->persistentId();
        d.contentType = first->type();
        if (MediaTypes::pasteboardTypes(MediaType::Image).contains(d.contentType))
            d.kind = Kind::image;
        else if (PasteboardTypes::isFileURL(d.contentType))
            d.kind = Kind::file;
        else
            d.kind = Kind::other;
    }
    if (d.kind == Kind::file) {
        QString text = ItemContents::displaySummary(item);
        if (text.isEmpty() && d.title.contains(QChar(0x23CE))) {
            // A copy of several files is titled by their paths, one a line: the card
            // names every file.
            QStringList names;
            // A title "/a/x.txt⏎/a/y.txt" becomes "x.txt, y.txt" when both parts are recognised as
            // paths. A part that is not recognised is listed whole.
            for (const QString &path : d.title.split(QChar(0x23CE), Qt::SkipEmptyParts)) {
                const auto named = CardTitle::fileNameAndPath(path);
                names.append(named ? named->first : path);
            }
            text = names.join(QStringLiteral(", "));
        }
        if (text.isEmpty())
            text = d.title;
        d.fileText = text.replace(QLatin1Char('\n'), QChar(0x23CE));
    }

    if (!d.title.isEmpty()) {
        d.color = CardTitle::colorSwatch(d.title);
        // The length limit keeps ordinary long titles from being looked up as symbols; titles from
        // the symbol browser skip it. Either way the name must have an entry in the symbol table.
        if ((d.title.size() <= kSymbolNameMaxLength || d.application == kSymbolBrowser)
            && !SymbolIcons::themeName(d.title).isEmpty())
            d.symbol = d.title;
    }

    // Plug-in rows are left out because their privateTitle and privateMeta are already filled and
    // would be overwritten.
    if (!d.pluginRow && (d.title.isEmpty() || (d.kind == Kind::file && d.fileText.isEmpty()))) {
        if (!d.application.isEmpty())
            d.privateTitle = AppUtils::applicationName(d.application).value_or(d.application).trimmed();
        // Measures the first of item.contents(), which need not be the content chosen for the
        // preview from contentKinds(). No contents, or a null first one, counts as 0 bytes.
        d.privateMeta = CoreUtils::formattedByteCount(contents.isEmpty() || !contents.first() ? 0
                                                                                               : contentByteCount(*contents.first()))
                            .trimmed();
    }
    return d;
}

} // namespace qv
