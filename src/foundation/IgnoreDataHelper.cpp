#include "foundation/IgnoreDataHelper.h"

#include "foundation/Localization.h"

namespace qv {

const QList<std::pair<QString, QString>> &presetPasteTypes()
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("public.utf8-plain-text"), QStringLiteral("preset_pastetype_text")},
        {QStringLiteral("public.png"), QStringLiteral("preset_pastetype_image")},
        {QStringLiteral("com.agilebits.onepassword"), QStringLiteral("preset_pastetype_1password")},
    };
    return table;
}

void IgnoreDataHelper::setDisplayName(const QString &type, const QString &key, QList<PasteType> &rows,
                                      const QLocale &locale)
{
    const QString name = Localization::localized(key, locale);
    for (PasteType &row : rows) {
        if (row.id == type) {
            row.name = name;
            return;
        }
    }
    rows.prepend(PasteType{type, name, 0});
}

void IgnoreDataHelper::applyPresets(QList<PasteType> &rows, const QLocale &locale)
{
    for (const auto &[type, key] : presetPasteTypes())
        setDisplayName(type, key, rows, locale);
}

} // namespace qv
