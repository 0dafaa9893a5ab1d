#pragma once

#include "platform/PasteboardItem.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// Translation between X11 selection targets (MIME names and a few X atom names) and
// the pasteboard type identifiers the rest of the program stores and compares.
//
//   UTF8_STRING, text/plain;charset=utf-8, text/plain, STRING  <->  "public.utf8-plain-text"
//   text/html <-> "public.html"         text/rtf, application/rtf <-> "public.rtf"
//   image/png, image/tiff, image/jpeg <-> "public.png", "public.tiff", "public.jpeg"
//   text/uri-list <-> "public.file-url" (one item per URI, at most kMaxFileUrls of them;
//     written file lists are also offered as x-special/gnome-copied-files, the target
//     GNOME's file manager pastes)
//   application/x-<identifier> <-> <identifier> for reverse-DNS identifiers, e.g. the
//     program's own "com.pelmoris.quorvella.mac…" types and the marker types
//   x-kde-passwordManagerHint = "secret"  ->  "org.nspasteboard.ConcealedType"; any other
//     value keeps the hint as a type of its own
//   anything else keeps its target name as its type.
//
// Pseudo-targets (TARGETS, MULTIPLE, TIMESTAMP, SAVE_TARGETS, application/x-qt-image and
// the other ICCCM conversions that carry no content) are never read or captured, nor are
// targets whose names are longer than kMaxTargetNameBytes: no program names a format
// that way, and every name read is kept in memory and stored with the copy.
class MimeTypeMapping {
public:
    static constexpr qsizetype kMaxTargetNameBytes = 256;
    // A file list keeps its first URIs as items; an owner offering more (a copy of a
    // whole photo library) would otherwise make one stored content and file per URI.
    static constexpr qsizetype kMaxFileUrls = 1000;

    static constexpr char kPlainText[] = "public.utf8-plain-text";
    static constexpr char kHtml[] = "public.html";
    static constexpr char kRtf[] = "public.rtf";
    static constexpr char kPng[] = "public.png";
    static constexpr char kTiff[] = "public.tiff";
    static constexpr char kJpeg[] = "public.jpeg";
    static constexpr char kFileUrl[] = "public.file-url";
    static constexpr char kConcealed[] = "org.nspasteboard.ConcealedType";
    static constexpr char kPasswordHintTarget[] = "x-kde-passwordManagerHint";
    static constexpr char kGnomeCopiedFiles[] = "x-special/gnome-copied-files";

    // One target to read from an offer and the type its bytes become.
    struct ReadStep {
        QString target;
        QString type;
        friend bool operator==(const ReadStep &, const ReadStep &) = default;
    };

    // A target that was read (or not: data is nullopt) according to a ReadStep.
    struct ReadResult {
        ReadStep step;
        std::optional<QByteArray> data;
        DropReason dropped = DropReason::None; // not read for good, and why
    };

    static bool isPseudoTarget(const QString &target);
    // A name over kMaxTargetNameBytes bytes (UTF-8).
    static bool isTargetNameTooLong(const QString &target);

    // The type a single target becomes; empty for pseudo-targets. Text encodings all
    // map to "public.utf8-plain-text" (readPlan() picks one of them).
    static QString typeForTarget(const QString &target);

    // What to read from an offer (the TARGETS list, in offer order): pseudo-targets and
    // names that are too long dropped, one target per text/rich-text family, derived
    // image encodings dropped when PNG is offered, one target per type.
    static QList<ReadStep> readPlan(const QStringList &targets);

    // Bytes of `target` as bytes of its type: text to UTF-8 (STRING is Latin-1; UTF-16
    // with a byte-order mark is converted), a trailing NUL dropped.
    static QByteArray normalize(const QString &target, const QByteArray &data);

    // The pasteboard items made of what was read. A file list longer than kMaxFileUrls
    // gives its first kMaxFileUrls URIs, and the first item says that the others were left
    // out (DropReason::TooManyFiles).
    static QList<PasteboardItem> makeItems(const QList<ReadResult> &results);

    // The items a reader gets back for a write of `contents`: one item per file URL, the
    // first holding every other type too (the shape makeItems() gives a file list).
    static QList<PasteboardItem> itemsForContents(const QList<PasteboardContent> &contents);

    // The primary MIME target a type is written under.
    static QString mimeForType(const QString &type);

    // The MIME formats and bytes that offer `contents` (in order, each format once).
    static QList<QPair<QString, QByteArray>> mimeFormats(const QList<PasteboardContent> &contents);

    // The first `limit` URIs of a text/uri-list (comments and blank lines dropped); the
    // rest of the list is not looked at. `more` tells whether any URI follows them.
    static QList<QByteArray> splitUriList(const QByteArray &data, qsizetype limit = kMaxFileUrls, bool *more = nullptr);
};

} // namespace qv
