/*
 * Unpacks a pasteboard copy into its archive's object table and answers timing questions by
 * scanning that table. archivedObjects() has to run first, because until then the table is empty
 * and the queries find nothing. durationText() builds on the others: it takes the range from
 * clippedRange() and the rate from frameRate(), and each of these goes by the first matching
 * object in table order.
 */
#include "capture/FinalCutProData.h"

#include "capture/FinalCutProPasteboardManager.h"
#include "capture/FinalCutProTrace.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace qv {

namespace {

// A decimal integer: an optional sign, then digits only, within 64 bits.
std::optional<qint64> readInteger(const QString &s)
{
    if (s.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    if (s[0] == QLatin1Char('+') || s[0] == QLatin1Char('-'))
        i = 1;
    if (i == s.size())
        return std::nullopt;
    // A space counts as a wrong character, so " 167" is no number.
    for (qsizetype j = i; j < s.size(); ++j)
        if (s[j] < QLatin1Char('0') || s[j] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

void FinalCutProData::archivedObjects(const QByteArray &bytes)
{
    const auto inner = FinalCutProPasteboardManager::readPasteboardObject(bytes);
    if (!inner)
        return;
    // The dictionary is kept even when it has no "$objects" array; the object table then stays as
    // it was.
    ffPlist_ = *inner;
    if (const PlistValue *objects = inner->find(QStringLiteral("$objects")); objects && objects->isArray()) {
        objects_ = objects->toArray();
        FinalCutProTrace::print(QStringLiteral("checking end"));
    }
}

const PlistValue *FinalCutProData::firstFrameDuration() const
{
    // An entry whose value is not a string is passed over and the search goes on. The returned
    // pointer leads into objects_, so it must not be used after the table is replaced.
    for (const PlistValue &o : objects_) {
        const PlistValue *v = o.find(QStringLiteral("timecodeFrameDuration"));
        if (v && v->isString())
            return v;
    }
    return nullptr;
}

std::optional<qint64> FinalCutProData::frameDuration() const
{
    const PlistValue *v = firstFrameDuration();
    if (!v || v->toString().isEmpty())
        return std::nullopt;
    const QStringList parts = v->toString().split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    return readInteger(parts[1]);
}

std::optional<double> FinalCutProData::frameRate() const
{
    const PlistValue *v = firstFrameDuration();
    if (!v)
        return std::nullopt;
    const QStringList parts = v->toString().split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    const auto num = readInteger(parts[0]);
    const auto den = readInteger(parts[1]);
    // A frame lasts num/den seconds, so the rate is den/num frames per second.
    if (!num || !den || *num <= 0 || *den <= 0)
        return std::nullopt;
    const double rate = double(*den) / double(*num);
    // The upper bound also keeps the frame number in durationText() small: a fraction of a second
    // times the rate stays below 100000.
    if (!std::isfinite(rate) || rate > 100000)
        return std::nullopt;
    return rate;
}

QString FinalCutProData::clippedRange() const
{
    for (const PlistValue &o : objects_) {
        const PlistValue *ref = o.find(QStringLiteral("clippedRange"));
        if (!ref)
            continue;
        // Only the first object with a clipped range counts.
        if (!ref->isUid() || ref->toUid().index >= objects_.size())
            return {};
        // The reference is a position in this same table, checked against its size just above.
        const PlistValue &target = objects_[size_t(ref->toUid().index)];
        return target.isString() ? target.toString() : QString();
    }
    return {};
}

QString FinalCutProData::durationText() const
{
    QString range = clippedRange();
    if (range.isEmpty())
        return {};
    // "{0/1,167/2}" becomes "0/1,167/2"; the start "0/1" is ignored and the duration is 167/2 =
    // 83.5 seconds.
    range.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    const QStringList startAndDuration = range.split(QLatin1Char(','));
    if (startAndDuration.size() != 2)
        return {};
    const QStringList rational = startAndDuration[1].split(QLatin1Char('/'));
    if (rational.size() != 2)
        return {};
    const auto num = readInteger(rational[0]);
    const auto den = readInteger(rational[1]);
    if (!num || !den)
        return {};
    FinalCutProTrace::print(QStringLiteral("Numerator: %1").arg(*num));
    FinalCutProTrace::print(QStringLiteral("Denominator: %1").arg(*den));
    const double seconds = double(*num) / double(*den);
    // A zero denominator, a negative range or one beyond any real timeline is no duration.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > double(std::numeric_limits<int>::max()))
        return {};
    // The limit above keeps this cast in range. Minutes do not roll over into hours: 3600 seconds
    // give "60:00.00".
    const qint64 whole = qint64(seconds);
    // Without a usable rate 30 is assumed. The half second left of 83.5 is frame 12 at 25 per
    // second ("01:23.12") and frame 15 at 30.
    const double fps = frameRate().value_or(30.0);
    const qint64 frames = qint64((seconds - double(whole)) * fps);
    return QString::asprintf("%02lld:%02lld.%02lld", static_cast<long long>(whole / 60),
                             static_cast<long long>(whole % 60), static_cast<long long>(frames));
}

} // namespace qv
