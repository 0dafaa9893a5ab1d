#pragma once

#include "pinned/PinnedRowData.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QStringList>

#include <memory>

class QPainter;

namespace qv {

class AliasView;
class TagChip;

// How pinned rows look now: the settings and colours they are drawn with.
struct PinnedRowStyle {
    int maxLines = 2;              // "pinMaxLines"
    bool showAppIcon = false;      // "pinAlwaysShowApplicationIcon"
    double spacing = 4;            // "spacing": padding above and below a row's content
    bool outputPreview = false;    // titles through the output formats
    QStringList formatters;
    QColor accent;
    QColor foreground;
    qreal devicePixelRatio = 1.0;
};

// What a row shows besides its item.
struct PinnedRowState {
    QString label;            // the row's shortcut label
    bool header = false;      // it opens a group of its application
    QString headerName;
};

// Draws a pinned row, and measures it, without a widget per row: the list's rows and the
// drag image draw through here. A row is, top to bottom, the header of its application's
// group (when it opens one), and the body: the shortcut label and the item by its kind
// (text, file or image, colour, private data, plug-in data), with the alias chip above
// (the view kit's AliasView, drawn; aliasRect and aliasToolTip give its place and help).
// The body's selection and hover highlight are the list's (bodyRect says where).
// Copied text is drawn as plain text, never interpreted.
class PinnedRowPainter {
public:
    static constexpr int kListPadding = 6;
    static constexpr int kBodyPadding = 6;
    static constexpr int kLabelWidth = 12;
    static constexpr int kIconSize = 28;
    static constexpr int kThumbnailSize = 32;
    static constexpr int kSwatchSize = 24;
    static constexpr int kGap = 6;

    explicit PinnedRowPainter(PinnedRowStyle style = {});
    ~PinnedRowPainter();

    const PinnedRowStyle &style() const { return style_; }
    void setStyle(PinnedRowStyle style);
    // What waits for the thumbnails this painter asks the cache for (the list it paints).
    void setThumbnailWaiter(const QObject *waiter) { thumbnailWaiter_ = waiter; }

    // The row's height for a width (the list's); a row without data yet has one line.
    int height(const PinnedRowData *data, bool header, int width) const;
    int headerHeight() const;
    // The body's content (without label and paddings) for a width.
    int contentHeight(const PinnedRowData &data, int width) const;
    // The body's highlight rectangle inside a row's rectangle.
    QRect bodyRect(const QRect &row, bool header) const;
    // Where the item's alias chip lies in a row's rectangle; empty for a row without an
    // alias.
    QRect aliasRect(const QRect &row, bool header, const PinnedRowData &data) const;
    // The alias chip's tooltip: the whole alias, however much of it the chip shows.
    QString aliasToolTip(const PinnedRowData &data) const;

    // The whole row, unhighlighted (the drag image).
    void paint(QPainter &p, const QRect &row, const PinnedRowData *data, const PinnedRowState &state) const;
    // The header of a group at the top of a row's rectangle.
    void paintHeader(QPainter &p, const QRect &row, const QString &name) const;
    // The body inside its (highlight) rectangle, in `foreground`: the label and the item,
    // a placeholder while the data is not in.
    void paintBody(QPainter &p, const QRect &body, const PinnedRowData *data, const QString &label,
                   const QColor &foreground) const;
    // The corners of the body's highlight.
    qreal highlightRadius() const { return style_.spacing + 4; }
    // The item alone (alias chip and content line) in `area`, in `foreground`.
    void paintContent(QPainter &p, const QRect &area, const PinnedRowData &data, const QColor &foreground) const;

    // The text a text row shows: the title (the text's summary when it has none),
    // through the output formats while "outputPreview" is on.
    QString shownTitle(const PinnedRowData &data) const;
    // What an image row without text says of it: "Image (<width>x<height>)" in the
    // image's own pixels (never its thumbnail's), "Image" while they are unknown.
    static QString imageTitle(const PinnedRowData &data);
    // A row's thumbnail: the stored one of an image (its image state's success), else
    // the cache's picture of its file (asked for when missing).
    QImage thumbnail(const PinnedRowData &data) const;

private:
    int lineHeight() const;
    QStringList wrap(const QString &text, const QFont &font, int width, int maxLines) const;
    int contentLineHeight(const PinnedRowData &data, int width) const;
    void paintIcon(QPainter &p, const QRect &r, const QString &application) const;
    int chipHeight() const;
    // The chip of the alias (AliasView, drawn for the row) at the top left of `area`.
    QRect chipRect(const QRect &area, const QString &alias) const;
    // The item's part of the body (after the shortcut label, inside the paddings).
    QRect contentRect(const QRect &body) const;
    void paintChip(QPainter &p, const QPoint &at, const QString &text, bool alias, int maxWidth) const;
    bool ownIcon(const PinnedRowData &data) const;

    PinnedRowStyle style_;
    const QObject *thumbnailWaiter_ = nullptr;
    QFont body_;
    QFont footnote_;
    QFont subheadline_;
    QFont caption_;
    std::unique_ptr<AliasView> aliasChip_;
    std::unique_ptr<TagChip> metaChip_;
};

} // namespace qv
