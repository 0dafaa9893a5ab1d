#pragma once

#include <QString>

#include <array>
#include <optional>

namespace qv {

// The banded sliders of the storage page. A position runs from 0 to 1 in five bands of
// 0.2 (the age slider's year band is two bands wide); each band maps linearly onto its own
// range of values. The arithmetic is done in double precision in the order written, so the
// values are exactly those of the design (position 0.5 gives 5499 items, not 5500; the
// year band starts at 0.6000000000000001).
class StorageSliders {
public:
    // forEver: "forever" is a keyword of Qt.
    enum class TimeUnit { day = 1, week = 7, month = 30, year = 365, forEver = 0 };
    enum class StorageUnit { ten = 10, hundred = 100, thousand = 1000, tenThousand = 10000, hundredThousand = 100000, unlimited = -1 };

    static constexpr std::array<TimeUnit, 5> kTimeUnits{TimeUnit::day, TimeUnit::week, TimeUnit::month, TimeUnit::year,
                                                        TimeUnit::forEver};
    static constexpr std::array<StorageUnit, 6> kStorageUnits{StorageUnit::ten, StorageUnit::hundred, StorageUnit::thousand,
                                                              StorageUnit::tenThousand, StorageUnit::hundredThousand,
                                                              StorageUnit::unlimited};

    static TimeUnit timeUnit(double position);
    static qint64 days(double position);
    static double timePosition(qint64 days);

    static StorageUnit storageUnit(double position);
    static qint64 count(double position);
    // Counts above 1,000,000 (typed into the field, or written elsewhere) sit at the end of
    // the last band, so that touching the slider there keeps a large count.
    static double storagePosition(qint64 count);

    // "3" followed by the unit's text ("week"), or the text for "never" (forever).
    static QString ageLabel(double position);
    // What the count field shows: the text for "unlimited", else the digits.
    static QString countText(qint64 count);
    // The count a finished edit of the field stores: -1, or at least 10; nothing otherwise.
    static std::optional<qint64> parseCount(const QString &text);
};

} // namespace qv
