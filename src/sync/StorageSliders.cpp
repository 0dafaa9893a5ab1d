#include "sync/StorageSliders.h"

#include "foundation/Localization.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace qv {

namespace {

// Band index of a position: [0, 0.2) is 0 ... [0.8, 1.0) is 4; anything else (1.0 itself,
// below 0, not a number) is past the last band.
int band(double x, int bands)
{
    constexpr double kUpper[] = {0.2, 0.4, 0.6, 0.8, 1.0};
    if (!(x >= 0.0) || !(x < 1.0))
        return bands;
    for (int i = 0; i < bands; ++i)
        if (x < kUpper[i])
            return i;
    return bands;
}

// t within a band: (x - L) / 0.2 with L = index × 0.2 as a double product. A position on a
// band's first edge can fall a rounding error below L (0.6 against 0.6000000000000001);
// it counts as the band's start, not as a negative step (which made 0.6 give 0 days).
double within(double x, int index) { return std::max(0.0, (x - double(index) * 0.2) / 0.2); }

} // namespace

StorageSliders::TimeUnit StorageSliders::timeUnit(double x)
{
    // [0, 0.2) day, [0.2, 0.4) week, [0.4, 0.6) month, [0.6, 1.0) year, else forever.
    const int b = band(x, 5);
    if (b >= 5)
        return TimeUnit::forEver;
    return kTimeUnits[size_t(std::min(b, 3))];
}

qint64 StorageSliders::days(double x)
{
    const TimeUnit unit = timeUnit(x);
    int index = 0;
    while (kTimeUnits[size_t(index)] != unit)
        ++index;
    const double t = within(x, index);
    switch (unit) {
    case TimeUnit::day:
        return qint64(t * 6) + 1;
    case TimeUnit::week:
        return qint64(t * 3 + 1) * 7;
    case TimeUnit::month:
        return qint64(t * 11 + 1) * 30;
    case TimeUnit::year:
        return qint64(t + 1) * 365;
    case TimeUnit::forEver:
        return 0;
    }
    return 0;
}

double StorageSliders::timePosition(qint64 d)
{
    if (d < 1)
        return 1.0;
    if (d <= 7)
        return double(d - 1) / 6 * 0.2;
    if (d <= 28)
        return double(d / 7 - 1) / 3 * 0.2 + 0.2;
    if (d <= 360)
        return double(d / 30 - 1) / 11 * 0.2 + 0.4;
    if (d <= 730)
        return double(d / 365 - 1) * 0.2 + 0.6000000000000001;
    return 1.0;
}

StorageSliders::StorageUnit StorageSliders::storageUnit(double x) { return kStorageUnits[size_t(band(x, 5))]; }

qint64 StorageSliders::count(double x)
{
    const int b = band(x, 5);
    const double t = b < 5 ? within(x, b) : 0.0;
    switch (kStorageUnits[size_t(b)]) {
    case StorageUnit::ten:
        return qint64(t * 90) + 10;
    case StorageUnit::hundred:
        return qint64(t * 900) + 100;
    case StorageUnit::thousand:
        return qint64(t * 9000) + 1000;
    case StorageUnit::tenThousand:
        return qint64(t * 90000) + 10000;
    case StorageUnit::hundredThousand:
        return qint64(t * 900000) + 100000;
    case StorageUnit::unlimited:
        return -1;
    }
    return -1;
}

double StorageSliders::storagePosition(qint64 n)
{
    if (n == -1)
        return 1.0;
    if (n <= 100)
        return double(n - 10) / 90 * 0.2;
    if (n <= 1000)
        return double(n - 100) / 900 * 0.2 + 0.2;
    if (n <= 10000)
        return double(n - 1000) / 9000 * 0.2 + 0.4;
    if (n <= 100000)
        return double(n - 10000) / 90000 * 0.2 + 0.6000000000000001;
    if (n <= 1000000)
        return double(n - 100000) / 900000 * 0.2 + 0.8;
    // Mend: the design put these at 0.0, where the first touch stored 10 and trimmed the
    // history to ten items.
    return std::nextafter(1.0, 0.0);
}

QString StorageSliders::ageLabel(double x)
{
    const TimeUnit unit = timeUnit(x);
    if (unit == TimeUnit::forEver)
        return Localization::localized(QStringLiteral("never"));
    const char *key = unit == TimeUnit::day     ? "age_days"
                      : unit == TimeUnit::week  ? "age_weeks"
                      : unit == TimeUnit::month ? "age_months"
                                                : "age_years";
    return Localization::plural(QLatin1String(key), days(x) / qint64(unit));
}

QString StorageSliders::countText(qint64 n)
{
    return n == -1 ? Localization::localized(QStringLiteral("unlimited")) : QString::number(n);
}

std::optional<qint64> StorageSliders::parseCount(const QString &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok, 10);
    // Mend: zero, negatives and counts under ten would trim the history to nothing, or
    // nearly: only -1 (unlimited) or at least 10 is taken.
    if (!ok || (n != -1 && n < 10))
        return std::nullopt;
    return n;
}

} // namespace qv
