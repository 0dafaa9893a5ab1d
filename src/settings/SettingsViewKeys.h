#pragma once

#include <QColor>
#include <QHashFunctions>
#include <QMetaType>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace qv {

// A page of the settings window. Only the lists page carries parameters: the
// key=value pieces of a settings link (ordered; a later piece replaces the value of an
// earlier one with the same key). Two values are equal, and hash alike, when their
// page keys are equal, whatever their parameters.
class SettingsViewKeys {
public:
    enum class Page {
        general,
        permissions,
        shortcuts,
        pasteFormat,
        lists,
        quickMenu,
        mainWindow,
        pasteStack,
        ignore,
        storage,
        backup,
        ocr,
        about,
        appUpdates,
    };
    using Parameters = QList<QPair<QString, QString>>;

    SettingsViewKeys(Page page = Page::general) : page_(page) {}
    static SettingsViewKeys lists(Parameters parameters) { return SettingsViewKeys(Page::lists, std::move(parameters)); }

    // Every page in the page list's order; lists without parameters.
    static const QList<SettingsViewKeys> &allCases();

    Page page() const { return page_; }
    const Parameters &parameters() const { return parameters_; }
    // The value of a parameter; none when the link did not give it.
    std::optional<QString> parameter(const QString &key) const;

    // "general", "pasteFormat", ...
    QString pageKey() const;
    // The localisation key of the title, and its text.
    QString titleKey() const;
    QString title() const;
    // The page's symbol (empty for the update page) and tile colour.
    QString icon() const;
    QColor color() const;
    // The route text a link is matched against: the page key, and for lists with
    // parameters "lists?k=v&k=v" (nothing encoded).
    QString path() const;

    // The page a settings link asks for. It never fails: a link without a page, or with
    // one that begins no route text, opens the general page. The first path component
    // is matched as a prefix of the route texts in page-list order (case-sensitive);
    // only the lists page reads the query, as written (still percent-encoded).
    static SettingsViewKeys from(const QUrl &url);
    // The page a settings link names, as `from` matches it, without its parameters;
    // none when the link names a page that matches no route text.
    static std::optional<SettingsViewKeys> pageOf(const QUrl &url);
    // Every page key, in page-list order.
    static QStringList pageKeys();
    // The page whose page key is exactly `key`.
    static std::optional<SettingsViewKeys> fromPageKey(const QString &key);

    friend bool operator==(const SettingsViewKeys &a, const SettingsViewKeys &b) { return a.page_ == b.page_; }
    friend size_t qHash(const SettingsViewKeys &k, size_t seed = 0) { return qHash(k.pageKey(), seed); }

private:
    SettingsViewKeys(Page page, Parameters parameters) : page_(page), parameters_(std::move(parameters)) {}

    Page page_;
    Parameters parameters_;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::SettingsViewKeys)
