#pragma once

#include <QString>

#include <optional>

namespace qv {

class HistoryItem;

// Image files handed to other programs when an image item is pasted or dragged as a
// file. Copied images are private, so the files live in a folder of our own under the
// private temporary folder (mode 0700, files 0600), are named by a new UUID with the
// extension of their real format (.png, .tiff, .jpg), and do not outlive their use:
// files older than kMaxAgeSeconds go whenever a new one is written, and all of them
// when the program ends (removeAll, registered to run at exit).
class TemporaryImageFiles {
public:
    TemporaryImageFiles() = delete;

    static constexpr qint64 kMaxAgeSeconds = 24 * 3600;

    // The folder, created when missing; none when it cannot be made private.
    static std::optional<QString> directory();
    // Writes the bytes of the item's first image content unconverted; the file's path,
    // or none when the item has no image bytes or writing fails.
    static std::optional<QString> save(const HistoryItem &item);
    // Removes files older than maxAgeSeconds; returns how many went.
    static int purge(qint64 maxAgeSeconds = kMaxAgeSeconds);
    static void removeAll();
};

} // namespace qv
