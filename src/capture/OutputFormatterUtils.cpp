/*
 * Rewrites text by named formatters and keeps the list of those switched on in a settings store.
 * An instance reads the flags once when it is made and again whenever the store reports a change
 * to an observed name, then announces the list by signal. The process-wide instance also moves to
 * the new standard store when that one is replaced. Applying formatters is separate from this: it
 * works on the names it is handed and looks at no flags.
 */
#include "capture/OutputFormatterUtils.h"

#include "foundation/CoreUtils.h"
#include "foundation/UserDefaults.h"

#include <memory>

namespace qv {

using namespace CoreUtils;

namespace {

// In every run of characters between blanks, tabs and line breaks: the first
// character upper case, the rest lower case.
QString capitalizeWords(const QString &text)
{
    // Lowering everything first leaves only the word starts to change. A hyphen starts no word, so
    // "well-known FACT" becomes "Well-known Fact".
    QString out = text.toLower();
    bool atWordStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            atWordStart = true;
            continue;
        }
        if (atWordStart) {
            // A letter outside the basic plane takes two UTF-16 units and has an upper case only
            // as a pair, so both are converted together.
            if (c.isHighSurrogate() && i + 1 < out.size()) {
                const QString upper = out.mid(i, 2).toUpper();
                out.replace(i, 2, upper);
                i += upper.size() - 1;
            } else {
                const QString upper = QString(c).toUpper();
                out.replace(i, 1, upper);
                // Upper case can be longer than the original: "ß" becomes "SS", and i moves on by
                // one to the last unit written, so that the loop goes on behind it.
                i += upper.size() - 1;
            }
        }
        atWordStart = false;
    }
    return out;
}

// The shared instance (not owning; the instance lives for the rest of the process).
OutputFormatterUtils *gShared = nullptr;

} // namespace

const QStringList &OutputFormatterUtils::formatterNames()
{
    static const QStringList names{
        QLatin1String(kLowerCase),    QLatin1String(kUpperCase),           QLatin1String(kCapitalizeWords),
        QLatin1String(kTitleCase),    QLatin1String(kSentenceCase),        QLatin1String(kStripAllWhiteSpaces),
        QLatin1String(kRemoveExtraSpaces),
    };
    return names;
}

// Wider than formatterNames() by plain mode and paste as files: a change to either emits the
// signal too, though neither ever appears in the enabled list.
const QStringList &OutputFormatterUtils::observedNames()
{
    static const QStringList names{
        QLatin1String(kPlainMode),          QLatin1String(kUpperCase),         QLatin1String(kLowerCase),
        QLatin1String(kCapitalizeWords),    QLatin1String(kTitleCase),         QLatin1String(kSentenceCase),
        QLatin1String(kStripAllWhiteSpaces), QLatin1String(kRemoveExtraSpaces), QLatin1String(kPasteAsFiles),
    };
    return names;
}

OutputFormatterUtils &OutputFormatterUtils::shared()
{
    // Views hold on to it for the life of the process.
    static std::unique_ptr<OutputFormatterUtils> instance;
    UserDefaults &standard = UserDefaults::standard();
    if (!instance) {
        instance = std::make_unique<OutputFormatterUtils>(standard);
        gShared = instance.get();
    } else if (gShared->defaults_.data() != &standard) {
        // The same object is rebound rather than replaced, so references handed out earlier and
        // connections to its signal stay valid.
        gShared->bind(standard);
    }
    return *gShared;
}

OutputFormatterUtils::OutputFormatterUtils(UserDefaults &defaults, QObject *parent) : QObject(parent)
{
    // The list is right from the start: the defaults are read before they are observed.
    defaults_ = &defaults;
    reloadEnabledFormatters();
    observeDefaults(defaults);
}

OutputFormatterUtils::~OutputFormatterUtils()
{
    disconnect(observer_);
    // Only the shared instance clears the pointer; the end of any other one leaves it alone.
    if (gShared == this)
        gShared = nullptr;
}

void OutputFormatterUtils::observeDefaults(UserDefaults &defaults)
{
    // Drops the change connection to the previous store, which would otherwise go on triggering
    // reloads after a bind().
    disconnect(observer_);
    observer_ = connect(&defaults, &UserDefaults::changed, this, [this](const QString &name) {
        if (observedNames().contains(name))
            reloadEnabledFormatters();
    });
    // The standard store is replaced when the program is pointed at another settings
    // file: the shared list then follows the new one.
    connect(&defaults, &UserDefaults::retired, this, [this] {
        // An instance made over a store of its own does not move to the standard one.
        if (gShared != this)
            return;
        // Queued, so that the standard store is looked up from the event loop and not while the
        // signal is still being delivered. With this object as context, the call is dropped if the
        // object is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { bind(UserDefaults::standard()); }, Qt::QueuedConnection);
    });
}

void OutputFormatterUtils::bind(UserDefaults &defaults)
{
    defaults_ = &defaults;
    observeDefaults(defaults);
    // The new store's flags may differ without any change being reported, so they are read at
    // once.
    reloadEnabledFormatters();
}

void OutputFormatterUtils::reloadEnabledFormatters()
{
    QStringList enabled;
    if (defaults_) {
        // The result has the order of formatterNames(), not the order in which the flags were
        // switched on. Without a store it is empty.
        for (const QString &name : formatterNames())
            if (flag(name, *defaults_))
                enabled << name;
    }
    enabled_ = enabled;
    emit enabledFormattersChanged(enabled_);
}

bool OutputFormatterUtils::flag(const QString &name, const UserDefaults &defaults)
{
    return defaults.boolValue(name);
}

bool OutputFormatterUtils::flag(const QString &name)
{
    return flag(name, UserDefaults::standard());
}

void OutputFormatterUtils::setFlag(const QString &name, bool on, UserDefaults &defaults)
{
    // Writes to the store alone; an instance's list is refreshed by its handler for that store's
    // change signal.
    defaults.set(name, on);
}

void OutputFormatterUtils::setFlag(const QString &name, bool on)
{
    setFlag(name, on, UserDefaults::standard());
}

QString OutputFormatterUtils::apply(const QString &name, const QString &text)
{
    if (name == QLatin1String(kUpperCase))
        return text.toUpper();
    if (name == QLatin1String(kLowerCase))
        return text.toLower();
    if (name == QLatin1String(kCapitalizeWords))
        return capitalizeWords(text);
    if (name == QLatin1String(kTitleCase))
        return lexicallyCapitalized(text);
    if (name == QLatin1String(kSentenceCase))
        return capitalizedAfterPunctuation(text);
    if (name == QLatin1String(kStripAllWhiteSpaces))
        return removingAllWhitespace(text);
    if (name == QLatin1String(kRemoveExtraSpaces))
        return collapsingWhitespace(text);
    // An unknown name, or one that is no text formatter such as plain mode, leaves the text as it
    // is.
    return text;
}

QString OutputFormatterUtils::applyAll(const QStringList &names, const QString &text)
{
    QString out = text;
    // Each formatter works on the result of the one before, so order counts: lower case then upper
    // case turns "Ab" into "AB", the reverse into "ab". No names give the text back unchanged.
    for (const QString &name : names)
        out = apply(name, out);
    return out;
}

} // namespace qv
