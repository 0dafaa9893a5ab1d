#pragma once

#include "foundation/PlistValue.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// The object table of one Final Cut Pro pasteboard copy, and what is read straight
// from it: the frame duration and the duration of the copied range. One per decoding.
class FinalCutProData {
public:
    const PlistValue::Array &objects() const { return objects_; }
    // The whole inner property list (an empty dictionary until read).
    const PlistValue &ffPlist() const { return ffPlist_; }

    // Reads the pasteboard bytes; leaves both fields as they are when they cannot be read.
    void archivedObjects(const QByteArray &bytes);

    // The denominator of the first frame duration ("1/25" gives 25), stored as a
    // string right in an object; nothing without one.
    std::optional<qint64> frameDuration() const;
    // Frames per second of the first frame duration: denominator / numerator, so
    // "1001/30000" is 29.97. Nothing without a usable one.
    std::optional<double> frameRate() const;
    // Text of the first clipped range ("{0/1,167/2}"), or empty.
    QString clippedRange() const;
    // Duration of the copied range as minutes, seconds and frames ("01:23.12"), or
    // empty when there is no readable range.
    QString durationText() const;

private:
    const PlistValue *firstFrameDuration() const;

    PlistValue::Array objects_;
    PlistValue ffPlist_{PlistValue::Dict{}};
};

} // namespace qv
