/*
 * Reads a stored value back as a list of texts, accepting each form in which such a list may
 * arrive.
 */
#include "foundation/SettingsKey.h"

namespace qv {

std::optional<QStringList> SettingsTraits<QStringList>::fromStored(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QStringList:
        return v.toStringList();
    case QMetaType::QString:
        // How an empty list is stored (UserDefaults::set).
        return v.toString().isEmpty() ? QStringList() : QStringList{v.toString()};
    case QMetaType::QVariantList: {
        QStringList out;
        for (const QVariant &e : v.toList())
            if (e.typeId() == QMetaType::QString)
                out << e.toString();
        return out;
    }
    // Other types give no list, and SettingsKey::value then returns the key's default.
    default:
        return std::nullopt;
    }
}

} // namespace qv
