#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace qv {

class UserDefaults;

// The output formats a paste or a preview can pass its plain text through, and the list
// of those the user switched on.
//
// A format's name is also the name of a Boolean user default that says whether the
// user wants it on every plain-text paste. The list of switched-on formats is kept in a
// fixed order (lowerCase, upperCase, capitalizeWords, titleCase, sentenceCase,
// stripAllWhiteSpaces, removeExtraSpaces), whatever order they were switched on in, and
// is recomputed on every change of one of the nine observed flags ("plainMode" and
// "pasteAsFiles" republish it unchanged, so views bound to it refresh).
//
//   const QString shown = OutputFormatterUtils::applyAll(
//       OutputFormatterUtils::shared().enabledFormatters(), title);
//   connect(&OutputFormatterUtils::shared(), &OutputFormatterUtils::enabledFormattersChanged, ...);
//
// apply() and applyAll() are pure functions of their arguments and may run on any
// thread; the instance lives on the GUI thread.
class OutputFormatterUtils : public QObject {
    Q_OBJECT
public:
    // The formats, in the order in which switched-on formats run.
    static constexpr const char kLowerCase[] = "lowerCase";
    static constexpr const char kUpperCase[] = "upperCase";
    static constexpr const char kCapitalizeWords[] = "capitalizeWords";
    static constexpr const char kTitleCase[] = "titleCase";
    static constexpr const char kSentenceCase[] = "sentenceCase";
    static constexpr const char kStripAllWhiteSpaces[] = "stripAllWhiteSpaces";
    static constexpr const char kRemoveExtraSpaces[] = "removeExtraSpaces";
    // Flags beside them: paste as plain text by default, show the formatted output in
    // previews, and a stored switch nothing else reads.
    static constexpr const char kPlainMode[] = "plainMode";
    static constexpr const char kOutputPreview[] = "outputPreview";
    static constexpr const char kPasteAsFiles[] = "pasteAsFiles";

    // The seven formats in their fixed order.
    static const QStringList &formatterNames();
    // The nine names whose changes recompute the list ("outputPreview" is not one).
    static const QStringList &observedNames();

    // The process-wide instance, on the standard user defaults; made on first use.
    static OutputFormatterUtils &shared();

    explicit OutputFormatterUtils(UserDefaults &defaults, QObject *parent = nullptr);
    ~OutputFormatterUtils() override;

    // The switched-on formats, in the fixed order.
    QStringList enabledFormatters() const { return enabled_; }
    // Reads the seven format flags again and publishes the list (also when unchanged).
    void reloadEnabledFormatters();

    // One of the ten flags: the Boolean stored under its name, false when absent. No
    // default is registered for any of them.
    static bool flag(const QString &name, const UserDefaults &defaults);
    static bool flag(const QString &name);
    static void setFlag(const QString &name, bool on, UserDefaults &defaults);
    static void setFlag(const QString &name, bool on);

    // One format by name; any other name ("plainMode", the empty name, a name in the
    // wrong case) leaves the text unchanged.
    static QString apply(const QString &name, const QString &text);
    // Each name in list order, each on the result of the previous one; a name may
    // repeat and each occurrence runs.
    static QString applyAll(const QStringList &names, const QString &text);

signals:
    // Sent on every recomputation, also when the list stayed the same.
    void enabledFormattersChanged(const QStringList &names);

private:
    void observeDefaults(UserDefaults &defaults);
    void bind(UserDefaults &defaults);

    QPointer<UserDefaults> defaults_;
    QMetaObject::Connection observer_;
    QStringList enabled_;
};

} // namespace qv
