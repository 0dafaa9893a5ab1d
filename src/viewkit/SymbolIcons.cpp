/*
 * Turns symbol names into icons and pixmaps, from the icon theme or, for a few, from a character
 * of the font. A lookup tries the character table first, then prepares the theme settings and asks
 * the theme for the mapped name. Tinting uses the resulting picture as a stencil and fills it with
 * one colour. The tinted icon engine and the label helper keep a symbol name and a colour
 * function, so each drawing asks for the current colour. The theme names and search paths are
 * settings of the whole application, shared by all its icons.
 */
#include "viewkit/SymbolIcons.h"

#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStandardPaths>

namespace qv {

namespace {

// Symbol name of the design -> freedesktop icon name. Every name here exists in the
// fallback theme.
const QHash<QString, QString> &table()
{
    // Built on the first call and kept until the program ends, so the reference returned stays
    // valid. Several symbols may share one icon name, as "plus" and "plus.circle" both give
    // "list-add", so a name does not lead back to a single symbol.
    static const QHash<QString, QString> t{
        {QStringLiteral("arrow.branch"), QStringLiteral("vcs-branch")},
        {QStringLiteral("arrow.counterclockwise.circle"), QStringLiteral("document-revert")},
        {QStringLiteral("arrow.right.to.line.compact"), QStringLiteral("go-last")},
        {QStringLiteral("arrow.trianglehead.2.clockwise.rotate.90"), QStringLiteral("view-refresh")},
        {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("transform-move-vertical")},
        {QStringLiteral("arrow.up.to.line.compact"), QStringLiteral("go-top")},
        {QStringLiteral("arrowtriangle.down.fill"), QStringLiteral("arrow-down")},
        {QStringLiteral("arrowtriangle.right"), QStringLiteral("arrow-right")},
        {QStringLiteral("bookmark.fill"), QStringLiteral("bookmarks")},
        {QStringLiteral("camera.metering.spot"), QStringLiteral("camera-photo")},
        {QStringLiteral("checkmark"), QStringLiteral("checkmark")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("dialog-ok-apply")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("security-high")},
        {QStringLiteral("chevron.backward"), QStringLiteral("go-previous")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("chevron.up"), QStringLiteral("go-up")},
        {QStringLiteral("chevron.up.chevron.down"), QStringLiteral("view-sort")},
        {QStringLiteral("clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("clipboard.fill"), QStringLiteral("edit-paste")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("view-history")},
        {QStringLiteral("cursorarrow.click"), QStringLiteral("input-mouse")},
        {QStringLiteral("delete.left"), QStringLiteral("edit-clear-locationbar-rtl")},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("doc.text.viewfinder"), QStringLiteral("document-scan")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("emblem-important")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("eye.fill"), QStringLiteral("view-visible")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("gear"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("hand.point.up.left.and.text"), QStringLiteral("input-keyboard")},
        {QStringLiteral("hand.tap"), QStringLiteral("hand")},
        {QStringLiteral("icloud"), QStringLiteral("folder-cloud")},
        {QStringLiteral("icloud.fill"), QStringLiteral("folder-cloud")},
        {QStringLiteral("ipad.and.iphone"), QStringLiteral("smartphone")},
        {QStringLiteral("list.dash"), QStringLiteral("view-list-details")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("magnifyingglass.circle"), QStringLiteral("edit-find")},
        {QStringLiteral("minus"), QStringLiteral("list-remove")},
        {QStringLiteral("minus.circle"), QStringLiteral("list-remove")},
        {QStringLiteral("minus.circle.fill"), QStringLiteral("list-remove")},
        {QStringLiteral("paintbrush"), QStringLiteral("draw-brush")},
        {QStringLiteral("paperplane.fill"), QStringLiteral("document-send")},
        {QStringLiteral("pause.circle"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("pencil.circle.fill"), QStringLiteral("document-edit")},
        {QStringLiteral("pin.fill"), QStringLiteral("pin")},
        {QStringLiteral("play.circle"), QStringLiteral("media-playback-start")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("plus.circle"), QStringLiteral("list-add")},
        {QStringLiteral("plus.circle.fill"), QStringLiteral("list-add")},
        {QStringLiteral("point.bottomleft.filled.forward.to.point.topright.scurvepath"), QStringLiteral("draw-path")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-contents")},
        {QStringLiteral("questionmark.circle.fill"), QStringLiteral("help-contents")},
        {QStringLiteral("rectangle.and.hand.point.up.left.fill"), QStringLiteral("window-pin")},
        {QStringLiteral("rectangle.bottomhalf.inset.filled"), QStringLiteral("view-split-top-bottom")},
        {QStringLiteral("scissors"), QStringLiteral("edit-cut")},
        {QStringLiteral("shuffle"), QStringLiteral("media-playlist-shuffle")},
        {QStringLiteral("square.3.stack.3d.top.filled"), QStringLiteral("edit-paste-in-place")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save-as")},
        {QStringLiteral("square.filled.on.square"), QStringLiteral("window-new")},
        {QStringLiteral("square.stack.3d.up.fill"), QStringLiteral("document-multiple")},
        {QStringLiteral("star"), QStringLiteral("rating-unrated")},
        {QStringLiteral("star.fill"), QStringLiteral("rating")},
        {QStringLiteral("switch.2"), QStringLiteral("configure")},
        {QStringLiteral("t.square"), QStringLiteral("draw-text")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("xmark"), QStringLiteral("edit-clear")},
        {QStringLiteral("xmark.circle"), QStringLiteral("dialog-error")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("edit-clear")},
        {QStringLiteral("arrow.up.forward.app"), QStringLiteral("document-open")},
        {QStringLiteral("gearshape"), QStringLiteral("configure")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard")},
        {QStringLiteral("textformat"), QStringLiteral("format-text-bold")},
        {QStringLiteral("info.circle"), QStringLiteral("help-about")},
    };
    return t;
}

// Symbols no freedesktop icon draws, drawn as one character of the font. The number
// sign has no icon of its own: the nearest ones carry a second mark (a channel's dot,
// a pi for "special characters").
const QHash<QString, QString> &glyphs()
{
    // Keys here must stay out of table(): icon() looks here first, so a symbol in both would never
    // reach its theme icon, and symbols() would list it twice.
    static const QHash<QString, QString> g{
        {QStringLiteral("number"), QStringLiteral("#")},
    };
    return g;
}

// Draws its text straight from the application font, so it needs no icon theme and is rendered
// anew for each size. Both pixmap methods end in paint(), which keeps the picture the same whether
// an icon is painted directly or fetched as a pixmap.
class GlyphIconEngine : public QIconEngine {
public:
    explicit GlyphIconEngine(QString glyph) : glyph_(std::move(glyph)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QFont font = QGuiApplication::font();
        font.setBold(true);
        // The character takes nine tenths of the height in whole pixels: a height of 16 gives 144
        // / 10 = 14. The lower bound of 1 matters for a height of 0 or 1, where the division gives
        // 0, which is no valid pixel size.
        font.setPixelSize(std::max(1, rect.height() * 9 / 10));
        // The painter belongs to the caller, so its font, pen and hints are put back afterwards.
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(font);
        // Read from the palette at each paint, so a new colour scheme shows without making the
        // icon again. Selected and active icons share the colour of normal ones; only the disabled
        // mode differs.
        painter->setPen(QGuiApplication::palette().color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::WindowText));
        painter->drawText(rect, Qt::AlignCenter, glyph_);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The size is taken in logical units: 16 x 16 at a scale of 2 makes 32 x 32 device pixels.
        // The ratio has to be set before the painter opens, so that painting into the 16 x 16
        // rectangle below covers the whole pixmap.
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        // A new pixmap has undefined contents, and paint() touches only the character's own
        // pixels.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // QIcon calls this when a shared icon has to be detached, and the new icon owns the copy. The
    // character is the whole state to carry over.
    QIconEngine *clone() const override { return new GlyphIconEngine(glyph_); }
    QString key() const override { return QStringLiteral("qv-glyph"); }
    QString iconName() override { return glyph_; }

private:
    QString glyph_;
};

// Keeps the symbol and the colour function but no pixels: each request looks the icon up and tints
// it again, so it follows changes of both theme and colour. Copies of the icon share what the
// function captured, which must therefore outlive them all.
class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QString symbol, std::function<QColor()> color) : symbol_(std::move(symbol)), color_(std::move(color)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The pixmap is made at the target's own pixel density, so on a screen with ratio 2 it is
        // not a small picture stretched to fit. A painter without a device counts as ratio 1.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // Without a colour function the application's text colour stands in.
        QColor c = color_ ? color_() : QGuiApplication::palette().color(QPalette::WindowText);
        // Scales the colour's own opacity instead of replacing it: a colour at 0.8 is drawn at 0.4
        // when disabled, so translucent colours stay fainter than solid ones.
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.5f);
        return SymbolIcons::tinted(symbol_, size, c, scale);
    }

    QIconEngine *clone() const override { return new TintedIconEngine(symbol_, color_); }
    QString key() const override { return QStringLiteral("qv-tinted"); }
    QString iconName() override { return symbol_; }

private:
    QString symbol_;
    std::function<QColor()> color_;
};

// Draws a label's symbol again after each change of its palette.
class TintedLabelPixmap : public QObject {
public:
    // The label is also the parent, so this object is deleted with it and the plain pointer label_
    // needs no check. The constructor only installs the filter; the first picture appears when
    // draw() is called.
    TintedLabelPixmap(QLabel *label, QString symbol, QSize size, std::function<QColor()> color)
        : QObject(label)
        , label_(label)
        , symbol_(std::move(symbol))
        , size_(size)
        , color_(std::move(color))
    {
        label->installEventFilter(this);
    }

    void set(QString symbol, QSize size, std::function<QColor()> color)
    {
        // All three values are replaced before drawing, so no picture mixes an old symbol with a
        // new size or colour.
        symbol_ = std::move(symbol);
        size_ = size;
        color_ = std::move(color);
        draw();
    }

    void draw()
    {
        // Colour and pixel ratio are both read at this moment. A move to a screen with another
        // ratio does not redraw by itself; the next palette change or set() picks it up.
        label_->setPixmap(SymbolIcons::tinted(symbol_, size_, color_(), label_->devicePixelRatioF()));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event arrives when the label already has its new palette, so a colour function that
        // reads it gets the new colour.
        if (watched == label_ && event->type() == QEvent::PaletteChange)
            draw();
        // Passed on to the base class, which does not consume it, so the label still handles its
        // own palette change.
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel *label_;
    QString symbol_;
    QSize size_;
    std::function<QColor()> color_;
};

// Prepares the application's icon settings once, filling in only what is missing. It has to run
// before the first theme lookup and before the theme names are compared.
void ensureFallbackTheme()
{
    // The initialiser of a static local runs a single time, so later calls cost nothing and do not
    // undo a theme that useDarkVariant() has set since.
    static const bool done = [] {
        // Some platforms (offscreen, bare sessions) search no system icon folder at all.
        QStringList paths = QIcon::themeSearchPaths();
        // Found folders go behind the paths already set, so those keep their precedence, and a
        // folder already listed is not added twice.
        for (const QString &dir :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory))
            if (!paths.contains(dir))
                paths.append(dir);
        QIcon::setThemeSearchPaths(paths);
        const QString fallback = QString::fromLatin1(SymbolIcons::fallbackTheme);
        // "hicolor" is the bare base theme of the freedesktop standard, so it is treated like no
        // fallback at all. Any other fallback already chosen is kept.
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(fallback);
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(fallback);
        return true;
    }();
    (void)done;
}

} // namespace

QString SymbolIcons::themeName(const QString &symbol)
{
    return table().value(symbol);
}

QStringList SymbolIcons::symbols()
{
    // The hashes return their keys in no fixed order; sorting gives callers the same list each
    // time.
    QStringList names = table().keys() + glyphs().keys();
    names.sort();
    return names;
}

QIcon SymbolIcons::icon(const QString &symbol)
{
    // Needs no theme, so it comes before the theme setup. QIcon takes ownership of the engine.
    if (const auto glyph = glyphs().constFind(symbol); glyph != glyphs().cend())
        return QIcon(new GlyphIconEngine(*glyph));
    ensureFallbackTheme();
    const QString name = themeName(symbol);
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

QPixmap SymbolIcons::tinted(const QString &symbol, const QSize &size, const QColor &color, qreal devicePixelRatio)
{
    // The pixmap may come back smaller than asked for when the theme has no larger picture, so the
    // code below goes by its real size.
    QPixmap pm = icon(symbol).pixmap(size, devicePixelRatio);
    // An unknown symbol gives a null pixmap, which a painter cannot open; it is handed back as it
    // is.
    if (pm.isNull())
        return pm;
    QPainter p(&pm);
    // SourceIn keeps the picture's opacity and takes everything else from the fill, so only the
    // shape survives and the icon's own colours vanish. Opacities multiply: a half-covered edge
    // pixel under a colour at 0.5 ends at 0.25.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // pm.size() counts device pixels while the painter works in logical ones. At ratio 2 a 16 x 16
    // icon is filled with a 32 x 32 logical rectangle, more than enough, and the excess is
    // clipped.
    p.fillRect(QRect(QPoint(0, 0), pm.size()), color);
    return pm;
}

QIcon SymbolIcons::tintedIcon(const QString &symbol, std::function<QColor()> color)
{
    // The symbol is not looked up until the icon is drawn. For an unknown symbol the result is
    // thus not a null icon but one that draws nothing, so isNull() cannot be used to test for it.
    return QIcon(new TintedIconEngine(symbol, std::move(color)));
}

void SymbolIcons::setTintedPixmap(QLabel *label, const QString &symbol, const QSize &size, std::function<QColor()> color)
{
    if (!label)
        return;
    if (auto *drawer = label->findChild<TintedLabelPixmap *>(QString(), Qt::FindDirectChildrenOnly)) {
        drawer->set(symbol, size, std::move(color));
        return;
    }
    (new TintedLabelPixmap(label, symbol, size, std::move(color)))->draw();
}

void SymbolIcons::useDarkVariant(bool dark)
{
    // Comes first so that an empty theme name has already become the program's own; otherwise
    // neither comparison below would match.
    ensureFallbackTheme();
    const QString light = QString::fromLatin1(fallbackTheme);
    const QString darkName = light + QStringLiteral("-dark");
    const QString wanted = dark ? darkName : light;
    // The name alone decides: "breeze" and "breeze-dark" are exchanged, any other theme stays.
    // Theme and fallback are checked separately, so under a foreign desktop theme only the
    // fallback switches.
    if (QIcon::themeName() == light || QIcon::themeName() == darkName)
        QIcon::setThemeName(wanted);
    // The first test skips the costly renewal of all icons when the wanted variant is already set,
    // as on a second call with the same value.
    if (QIcon::fallbackThemeName() != wanted && (QIcon::fallbackThemeName() == light || QIcon::fallbackThemeName() == darkName)) {
        QIcon::setFallbackThemeName(wanted);
        // A new fallback theme alone leaves the icons already made on the old one (the
        // desktop's theme lacks them); setting the search paths again makes every icon
        // look itself up anew.
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths());
    }
}

} // namespace qv
