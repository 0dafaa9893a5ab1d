/*
 * Holds the fixed facts of each settings page in one table and translates between pages, their
 * keys and settings links. The getters look up the table by page value, while the link functions
 * search it in order. For a link, from() lets pageOf pick the page and then reads the query, but
 * only for lists.
 */
#include "settings/SettingsViewKeys.h"

#include "foundation/AULog.h"
#include "foundation/Localization.h"

#include <QHash>

namespace qv {

namespace {

// One table row. title is a localisation key, not text for display, and symbol may be empty.
struct PageInfo {
    SettingsViewKeys::Page page;
    const char *key;
    const char *title;
    const char *symbol;
    QRgb color;
};

// The system colours of the tiles.
constexpr QRgb kGray = 0xff8e8e93;
constexpr QRgb kIndigo = 0xff5856d6;
constexpr QRgb kOrange = 0xffff9500;
constexpr QRgb kBlue = 0xff007aff;
constexpr QRgb kBlack = 0xff000000;
constexpr QRgb kRed = 0xffff3b30;

using P = SettingsViewKeys::Page;
// Indexed by the numeric value of Page, so the rows must stand in the order of the enum. The order
// also decides which page wins when a shortened link fits several.
const PageInfo kPages[] = {
    {P::general, "general", "settings_general", "gearshape", kGray},
    {P::permissions, "permissions", "settings_permissions", "checkmark.shield", kGray},
    {P::shortcuts, "shortcuts", "settings_shortcuts", "keyboard", kGray},
    {P::pasteFormat, "pasteFormat", "settings_paste_format", "textformat", kIndigo},
    {P::lists, "lists", "settings_lists", "list.dash", kIndigo},
    {P::quickMenu, "quickMenu", "settings_quick_menu", "square.filled.on.square", kOrange},
    {P::mainWindow, "mainWindow", "settings_main_window", "rectangle.and.hand.point.up.left.fill", kBlue},
    {P::pasteStack, "pasteStack", "settings_paste_stack", "square.stack.3d.up.fill", kBlue},
    {P::ignore, "ignore", "settings_ignore", "arrow.branch", kBlack},
    {P::storage, "storage", "settings_storage", "icloud.fill", kBlack},
    {P::backup, "backup", "settings_backup", "arrow.trianglehead.2.clockwise.rotate.90", kBlack},
    {P::ocr, "ocr", "settings_ocr", "doc.text.viewfinder", kRed},
    {P::about, "about", "settings_about", "info.circle", kGray},
    {P::appUpdates, "appUpdates", "settings_appupdates", "", kRed},
};

// There is no range check: the page must be one of the enumerators, each with its row in kPages.
const PageInfo &info(P page)
{
    return kPages[int(page)];
}

} // namespace

const QList<SettingsViewKeys> &SettingsViewKeys::allCases()
{
    static const QList<SettingsViewKeys> all = [] {
        QList<SettingsViewKeys> out;
        for (const PageInfo &i : kPages)
            out << SettingsViewKeys(i.page);
        return out;
    }();
    return all;
}

// Returns the first match. Links never yield a key twice, but a list passed to lists() may hold
// duplicates.
std::optional<QString> SettingsViewKeys::parameter(const QString &key) const
{
    for (const auto &[k, v] : parameters_)
        if (k == key)
            return v;
    return std::nullopt;
}

QString SettingsViewKeys::pageKey() const
{
    return QString::fromLatin1(info(page_).key);
}

QString SettingsViewKeys::titleKey() const
{
    return QString::fromLatin1(info(page_).title);
}

QString SettingsViewKeys::title() const
{
    return Localization::localized(titleKey());
}

QString SettingsViewKeys::icon() const
{
    return QString::fromLatin1(info(page_).symbol);
}

QColor SettingsViewKeys::color() const
{
    return QColor::fromRgba(info(page_).color);
}

// With the parameters action=add and id=5 the lists page gives "lists?action=add&id=5".
QString SettingsViewKeys::path() const
{
    if (page_ != Page::lists || parameters_.isEmpty())
        return pageKey();
    QStringList pieces;
    for (const auto &[k, v] : parameters_)
        pieces << k + QLatin1Char('=') + v;
    return pageKey() + QLatin1Char('?') + pieces.join(QLatin1Char('&'));
}

std::optional<SettingsViewKeys> SettingsViewKeys::fromPageKey(const QString &key)
{
    for (const PageInfo &i : kPages)
        if (key == QLatin1String(i.key))
            return SettingsViewKeys(i.page);
    return std::nullopt;
}

// The component has to begin the route text, not the other way round: "pa" finds pasteFormat,
// which stands before pasteStack, "p" finds permissions, and "generals" finds none.
std::optional<SettingsViewKeys> SettingsViewKeys::pageOf(const QUrl &url)
{
    const QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // No component at all means the general page, unlike an unknown one, which gives none and lets
    // the caller decide.
    if (components.isEmpty())
        return SettingsViewKeys(Page::general);
    const QString second = components.first();
    for (const SettingsViewKeys &k : allCases())
        if (k.path().startsWith(second))
            return k;
    return std::nullopt;
}

QStringList SettingsViewKeys::pageKeys()
{
    QStringList keys;
    for (const PageInfo &i : kPages)
        keys << QString::fromLatin1(i.key);
    return keys;
}

// For "lists?action=add&x=&action=edit" the piece "x=" is dropped and the second action overwrites
// the first, leaving the single parameter action=edit.
SettingsViewKeys SettingsViewKeys::from(const QUrl &url)
{
    AULog::log(__FILE__, "from(url:)", LogLevel::error, url.toString());
    const std::optional<SettingsViewKeys> found = pageOf(url);
    if (!found)
        return SettingsViewKeys(Page::general);
    AULog::log(__FILE__, "from(url:)", LogLevel::error, QStringLiteral("found ") + found->pageKey());
    if (found->page() != Page::lists)
        return *found;
    // Staying encoded keeps a "%26" inside a value from being taken for a separator by the split
    // below.
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return *found;
    AULog::log(__FILE__, "from(url:)", LogLevel::error, query);
    Parameters parameters;
    for (const QString &piece : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QStringList parts = piece.split(QLatin1Char('='), Qt::SkipEmptyParts);
        // A piece without both a key and a value ("x", "=x", "x=", "=") means nothing.
        if (parts.size() < 2 || piece.startsWith(QLatin1Char('=')))
            continue;
        bool replaced = false;
        // The value is replaced in place, so a repeated key keeps the position of its first
        // appearance.
        for (auto &[k, v] : parameters) {
            if (k == parts[0]) {
                v = parts[1];
                replaced = true;
            }
        }
        if (!replaced)
            parameters.append({parts[0], parts[1]});
    }
    AULog::log(__FILE__, "from(url:)", LogLevel::error, parameters.size());
    // If every piece was dropped, this is the plain lists page with no parameters.
    return SettingsViewKeys(Page::lists, std::move(parameters));
}

} // namespace qv
