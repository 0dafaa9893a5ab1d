/*
 * Shows one copied item in a pane, as a picture, a file or a text, above a row of facts and a
 * paste button. setItem() empties the pane, shows the stored summary at once and starts a worker
 * job that finds files, sizes and recognised text; when its result is applied, a second job loads
 * and measures the whole text. The results fill fields from which showContent() picks and sizes
 * one section and updateFooter() fills the facts. A generation number drops results for an item
 * shown before, and a shared flag lets its workers stop early.
 */
#include "preview/ClipPreview.h"

#include "capture/OutputFormatterUtils.h"
#include "foundation/CoreUtils.h"
#include "foundation/Localization.h"
#include "foundation/Trace.h"
#include "foundation/WhenFinished.h"
#include "history/PasteboardType.h"
#include "preview/CodeLinesView.h"
#include "preview/CodeSyntaxHighlighter.h"
#include "preview/HistoryEditorView.h"
#include "preview/ImagePixelSize.h"
#include "preview/ItemFactsRow.h"
#include "preview/ItemSnapshot.h"
#include "preview/LanguageGuess.h"
#include "preview/LocalFileAccess.h"
#include "preview/OutputPreviewSettings.h"
#include "preview/PasteToButtonStyle.h"
#include "preview/PreviewWorkers.h"
#include "preview/QuickLookupView.h"
#include "preview/TextFacts.h"
#include "store/ContentMetadata.h"
#include "store/CoreDataManager.h"
#include "viewkit/StyledButton.h"
#include "viewkit/TextStyles.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

// What the workers find for an item besides its text.
struct ClipPreview::Sources {
    std::optional<QString> image;   // the image content's file
    std::optional<QUrl> file;       // the copied file (the first of several)
    QList<QUrl> files;              // every copied file
    std::optional<QSize> imageSize; // of the image or the copied file
    std::optional<qint64> byteCount;
    QString ocrText;
};

// Result of the second worker job. When text is unset, nothing was loaded and the zero counts mean
// nothing; applyText() then leaves the pane's counts unset.
struct ClipPreview::WholeText {
    std::optional<QString> text;
    qsizetype lines = 0;
    qsizetype characters = 0;
    QString language;
    // For an item without a stored summary (a copy made only as HTML or RTF): the head
    // of its document's text, made as a plain text's summary is.
    std::optional<QString> summary;
    bool summaryIsWhole = false;
};

namespace {

QString describe(const std::optional<QSize> &size)
{
    return size ? QStringLiteral("(%1, %2)").arg(size->width()).arg(size->height()) : QStringLiteral("nil");
}

} // namespace

// Builds all sections once, stacked in one column; showContent() later makes at most one of them
// visible. The children are owned through their Qt parents.
ClipPreview::ClipPreview(CoreDataManager &store, QWidget *parent, int maxWidth)
    : QWidget(parent), store_(store), maxWidth_(maxWidth), outputSettings_(std::make_unique<OutputPreviewSettings>())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);

    spinner_ = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setMinimumHeight(kDefaultPreviewHeight);
    spinner_->setFixedWidth(maxWidth_);

    imageSection_ = new QScrollArea(this);
    imageSection_->setFrameShape(QFrame::NoFrame);
    imageSection_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The inner widget keeps the size showContent() gives it. If it were resized to fit the
    // viewport, a tall image could not be scrolled.
    imageSection_->setWidgetResizable(false);
    auto *imageInner = new QWidget;
    auto *imageColumn = new QVBoxLayout(imageInner);
    imageColumn->setContentsMargins(0, 0, 0, 0);
    imageColumn->setSpacing(0);
    imageView_ = new QuickLookupView(imageInner);
    imageColumn->addWidget(imageView_);
    ocrBox_ = new QGroupBox(Localization::localized(QStringLiteral("quickmenu_preview_ocr_header")), imageInner);
    auto *ocrLayout = new QVBoxLayout(ocrBox_);
    ocrLabel_ = new QLabel(ocrBox_);
    ocrLabel_->setTextFormat(Qt::PlainText);
    ocrLabel_->setWordWrap(true);
    ocrLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ocrLayout->addWidget(ocrLabel_);
    imageColumn->addWidget(ocrBox_);
    // The inner widget was made without a parent; the scroll area takes ownership of it here.
    imageSection_->setWidget(imageInner);

    fileView_ = new QuickLookupView(this);

    textSection_ = new QWidget(this);
    auto *textColumn = new QVBoxLayout(textSection_);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(0);
    collapsed_ = new QTextEdit(textSection_);
    collapsed_->setReadOnly(true);
    collapsed_->setAcceptRichText(false);
    collapsed_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    collapsed_->setFont(CodeLinesView::codeFont());
    collapsed_->setFrameShape(QFrame::NoFrame);
    collapsed_->setFixedWidth(maxWidth_);
    collapsed_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    highlighter_ = new CodeSyntaxHighlighter(collapsed_->document());
    expandButton_ = new QPushButton(Localization::localized(QStringLiteral("expand")), textSection_);
    expandButton_->setFlat(true);
    expandButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    expandButton_->setContentsMargins(0, 4, 0, 4);
    connect(expandButton_, &QPushButton::clicked, this, &ClipPreview::expand);
    expandedView_ = new CodeLinesView(textSection_);
    expandedView_->setFixedWidth(maxWidth_);
    // The height of the expanded text is known only once its rows are ready, so the layout runs
    // again then.
    connect(expandedView_, &CodeLinesView::rowsReady, this, &ClipPreview::layOutExpanded);
    textColumn->addWidget(collapsed_);
    textColumn->addWidget(expandButton_);
    textColumn->addWidget(expandedView_);

    outer->addWidget(spinner_);
    outer->addWidget(imageSection_);
    outer->addWidget(fileView_);
    outer->addWidget(textSection_);

    auto *footer = new QHBoxLayout;
    facts_ = new ItemFactsRow(maxWidth_ / 3, this);
    footer->addWidget(facts_);
    footer->addStretch(1);
    pasteButton_ = new StyledButton(
        std::make_unique<PasteToButtonStyle>(PasteToButtonStyle::Badge::character, QStringLiteral("\u21A9\uFE0E")), {},
        this);
    pasteButton_->setFont(TextStyles::body());
    connect(pasteButton_, &QAbstractButton::clicked, this, &ClipPreview::clickPaste);
    footer->addWidget(pasteButton_);
    outer->addLayout(footer);

    // The window context makes Return paste wherever the focus is within the window, not just
    // inside this pane.
    auto *returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(returnKey, &QShortcut::activated, this, &ClipPreview::clickPaste);
    connect(outputSettings_.get(), &OutputPreviewSettings::changed, this, &ClipPreview::updateOutputFormats);

    setSourceAppName({});
    // Comes last because it touches the widgets built above. It also creates the first cancel
    // flag, which setItem() hands to the workers.
    reset();
}

ClipPreview::~ClipPreview()
{
    // Workers hold the flag and a copy of the snapshot themselves, so they may outlive the pane;
    // this only makes them give up sooner.
    if (cancel_)
        cancel_->store(true);
}

void ClipPreview::setSourceAppName(const QString &name)
{
    sourceAppName_ = name;
    pasteButton_->setText(localizedFormatText(QStringLiteral("paste_to"), name));
    // The name changes the width the button wants, so the layout has to ask again.
    pasteButton_->updateGeometry();
}

// Both the button and the Return shortcut end here; without a callback set, nothing happens.
void ClipPreview::clickPaste()
{
    if (actionClicked_)
        actionClicked_();
}

// Height of an image scaled to exactly maxWidth, keeping its proportions. At a width of 400, an
// 800 by 600 image gives 300, and a 100 by 50 one is enlarged to 200. Fractions are cut off. An
// unknown, zero or negative size gives no height, which also keeps the division from meeting a
// zero width.
std::optional<int> ClipPreview::previewHeight(std::optional<QSize> imageSize, int maxWidth)
{
    if (!imageSize || imageSize->width() <= 0 || imageSize->height() <= 0)
        return std::nullopt;
    return int(double(imageSize->height()) * (double(maxWidth) / double(imageSize->width())));
}

// Returns the pane to the state of no item: all fields and views are emptied, and showContent()
// then finds no section to show. item_ and generation_ are left to setItem().
void ClipPreview::reset()
{
    if (cancel_)
        cancel_->store(true);
    // A new flag, not the old one set back to false: workers of the former item still hold the old
    // one and must go on seeing true.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    loading_ = false;
    expanded_ = false;
    hasSummary_ = false;
    summaryIsWhole_ = false;
    imageSize_.reset();
    fileUrl_.reset();
    imagePreviewPath_.reset();
    fileByteCount_.reset();
    text_.reset();
    lineCount_.reset();
    characterCount_.reset();
    language_.clear();
    wholeLanguage_.clear();
    ocrText_.clear();
    application_.clear();
    collapsed_->clear();
    highlighter_->setLanguageFile({});
    expandedView_->clear();
    ocrLabel_->clear();
    showContent();
    updateFooter();
}

// Emits loaded() before returning when there is no snapshot. Otherwise the signal comes twice,
// after the sources and again after the text, unless another item has taken over by then.
void ClipPreview::setItem(const ObjectId &item)
{
    item_ = item;
    reset();
    // Raised even when no snapshot can be taken, so that late results for the former item are
    // dropped in that case too.
    const quint64 generation = ++generation_;
    ManagedObjectContext *ctx = store_.viewContext();
    std::optional<ItemSnapshot> snapshot = ctx ? ItemSnapshot::take(*ctx, item) : std::nullopt;
    if (!snapshot) {
        emit loaded();
        return;
    }
    application_ = snapshot->application;
    // The test is for null, not for empty: a stored empty summary still counts as one, and the
    // worker is not asked to make another.
    if (const ItemSnapshot::Content *tc = snapshot->textContent(); tc && !tc->metadata.isNull()) {
        hasSummary_ = true;
        summaryIsWhole_ = tc->isMetadataFull;
        language_ = LanguageGuess::languageFile(tc->metadata);
        highlighter_->setLanguageFile(language_);
        collapsed_->setPlainText(tc->metadata);
    }
    const QStringList imageTypes = PasteboardType::rawValues(PasteboardTypes::imagePasteboardTypes());
    // Only an item with image content waits behind the spinner. A text's summary shows at once,
    // and an item with neither shows no section until its sources arrive.
    loading_ = snapshot->has(imageTypes);
    showContent();
    updateFooter();

    // Copied because the next reset() puts a new flag into cancel_, while this job must keep
    // watching its own.
    const auto cancel = cancel_;
    whenFinished(QtConcurrent::run(&PreviewWorkers::pool(),
                      [snap = *snapshot, imageTypes, cancel] {
                          Sources s;
                          if (cancel->load())
                              return s;
                          // Image content wins: copied files are looked up only when there is no
                          // image file. `described` is the path measured below, the image's or
                          // that of the first file.
                          s.image = snap.localFilePath(imageTypes);
                          std::optional<QString> described = s.image;
                          if (!s.image) {
                              s.files = snap.fileURLs();
                              if (!s.files.isEmpty())
                                  s.file = s.files.first();
                              if (s.file)
                                  described = LocalFileAccess::localPath(*s.file);
                          }
                          if (s.files.size() > 1) {
                              // Several files: their sizes together, no picture size.
                              described.reset();
                              // Files without a local path or a readable size are left out: 10 and
                              // 30 bytes beside an unreadable file give 40. If none can be read,
                              // byteCount stays unset rather than 0.
                              for (const QUrl &url : s.files)
                                  if (const auto path = LocalFileAccess::localPath(url))
                                      if (const auto size = LocalFileAccess::inspect(*path, LocalFileAccess::kMaxPreviewBytes).size)
                                          s.byteCount = s.byteCount.value_or(0) + *size;
                          }
                          if (described) {
                              s.imageSize = imagePixelSize(*described);
                              s.byteCount = LocalFileAccess::inspect(*described, LocalFileAccess::kMaxPreviewBytes).size;
                          }
                          // Recognised text that is not valid UTF-8 is treated as none, which
                          // keeps its box hidden.
                          if (const auto ocr = snap.data(QStringList{PasteboardType::ocrText.rawValue()}))
                              s.ocrText = CoreUtils::decodeUtf8(*ocr).value_or(QString());
                          return s;
                      }),
        this, [this, generation, snap = *snapshot, cancel, needsSummary = !hasSummary_](Sources sources) {
            // On a later turn, never inside setItem(): the pane shows its spinner until
            // then whatever the threads' timing.
            applyLoadedSources(generation, std::move(sources), snap, cancel, needsSummary);
        });
}

// Applies the first job's result and only then starts the text job. The order matters:
// updateFooter() expects fileUrl_ to be set before text_ arrives, or an image or file could
// briefly show line counts.
void ClipPreview::applyLoadedSources(quint64 generation, Sources sources, const ItemSnapshot &snap,
                                     const std::shared_ptr<std::atomic<bool>> &cancel, bool needsSummary)
{
    if (generation != generation_)
        return; // loaded for an item shown before
    applySources(std::move(sources));
    whenFinished(QtConcurrent::run(&PreviewWorkers::pool(),
                      [snap, cancel, needsSummary] {
                          WholeText whole;
                          if (cancel->load())
                              return whole;
                          whole.text = snap.loadText();
                          // Asked again after the load, so that a long text is not counted for an
                          // item the user has already left.
                          if (whole.text && !cancel->load()) {
                              whole.lines = TextFacts::lineCount(*whole.text);
                              whole.characters = TextFacts::characterCount(*whole.text);
                              whole.language = LanguageGuess::languageFile(*whole.text);
                              if (needsSummary) {
                                  const ContentMetadata::Summary head = ContentMetadata::summarize(
                                      PasteboardType::string.rawValue(), whole.text->toUtf8());
                                  whole.summary = head.metadata;
                                  whole.summaryIsWhole = head.isFull;
                              }
                          }
                          return whole;
                      }),
        this, [this, generation](WholeText whole) {
            // A second check, since the item may have changed while the text was loading.
            if (generation != generation_)
                return;
            applyText(std::move(whole));
        });
}

void ClipPreview::applySources(Sources sources)
{
    // Cleared before showContent() runs, which would otherwise keep choosing the spinner.
    loading_ = false;
    if (sources.image) {
        imagePreviewPath_ = sources.image;
        imageSize_ = sources.imageSize;
        // An image sets fileUrl_ too, which gives it the footer of a file. The image section still
        // wins, because showContent() looks at imagePreviewPath_ first.
        fileUrl_ = QUrl::fromLocalFile(*sources.image);
    } else {
        imageSize_ = sources.file ? sources.imageSize : std::nullopt;
        fileUrl_ = sources.file;
    }
    fileByteCount_ = sources.byteCount;
    ocrText_ = sources.ocrText;
    printTrace(QStringLiteral("new imageSize ") + describe(imageSize_));
    // Sized first: the previews decode at the size they have.
    showContent();
    // With several files, fileUrl_ holds the first and has already selected the file section; the
    // view itself gets the whole list.
    if (imagePreviewPath_)
        imageView_->setUrl(QUrl::fromLocalFile(*imagePreviewPath_));
    else if (sources.files.size() > 1)
        fileView_->setUrls(sources.files);
    else if (fileUrl_)
        fileView_->setUrl(fileUrl_);
    updateFooter();
    emit loaded();
}

void ClipPreview::applyText(WholeText whole)
{
    // The counts are taken over only together with a text, so a failed load shows no line count
    // instead of 0.
    text_ = std::move(whole.text);
    if (text_) {
        lineCount_ = whole.lines;
        characterCount_ = whole.characters;
    }
    // Guessed from the whole text and kept apart from language_, which comes from the summary
    // alone and colours the collapsed view. The two guesses may differ.
    wholeLanguage_ = whole.language;
    // A stored summary is never replaced, and an empty new one is ignored so that no blank text
    // section appears.
    if (!hasSummary_ && whole.summary && !whole.summary->isEmpty()) {
        // Shown like a plain text's summary: collapsed, with "expand" when there is more.
        hasSummary_ = true;
        summaryIsWhole_ = whole.summaryIsWhole;
        language_ = LanguageGuess::languageFile(*whole.summary);
        highlighter_->setLanguageFile(language_);
        collapsed_->setPlainText(*whole.summary);
        showContent();
    }
    // The user may have expanded before the text arrived; expand() then had nothing to fill the
    // view with, so it is done here.
    if (expanded_)
        expandedView_->setText(text_.value_or(QString()), wholeLanguage_);
    updateFooter();
    emit loaded();
}

// Stricter than the test in expand(): the text section must also be the one on show.
bool ClipPreview::canExpand() const
{
    return section_ == Section::text && !expanded_ && hasSummary_ && !summaryIsWhole_;
}

// Switches from the summary to the whole text. There is no way back for the same item: only
// reset() clears expanded_. Does nothing when the summary is missing or already the whole text.
void ClipPreview::expand()
{
    if (expanded_ || !hasSummary_ || summaryIsWhole_)
        return;
    expanded_ = true;
    updateOutputFormats();
    // If the text is still loading, the view opens without it, at the default height until its
    // rows are ready, and applyText() supplies the text.
    if (text_)
        expandedView_->setText(*text_, wholeLanguage_);
    showContent();
}

void ClipPreview::updateOutputFormats()
{
    if (OutputPreviewSettings::outputPreview()) {
        const QStringList names = OutputPreviewSettings::enabledFormatters();
        // The row transform outlives this call, so it carries its own copy of the names. Later
        // changes to the settings reach the view because their signal runs this method again.
        expandedView_->setRowTransform([names](const QString &row) { return OutputFormatterUtils::applyAll(names, row); });
    } else {
        expandedView_->setRowTransform({});
    }
}

QString ClipPreview::collapsedText() const
{
    return collapsed_->toPlainText();
}

// Picks the section from the present fields, then sizes it. The order of the tests is the
// priority: loading hides everything else, an image comes before a file, and a file before a text.
// Must run again after a change to any of these fields.
void ClipPreview::showContent()
{
    if (loading_)
        section_ = Section::spinner;
    else if (imagePreviewPath_)
        section_ = Section::image;
    else if (fileUrl_)
        section_ = Section::file;
    else if (hasSummary_)
        section_ = Section::text;
    else
        section_ = Section::none;

    // An unknown size takes the default height. The cap stops extreme shapes: at a width of 400, a
    // 10 by 1000 image would need 40000 pixels and gets 32768.
    const int height = std::min(previewHeight(imageSize_, maxWidth_).value_or(kDefaultPreviewHeight), 1 << 15);
    spinner_->setVisible(section_ == Section::spinner);
    imageSection_->setVisible(section_ == Section::image);
    fileView_->setVisible(section_ == Section::file);
    textSection_->setVisible(section_ == Section::text);

    if (section_ == Section::image) {
        printTrace(QStringLiteral("height is ") + QString::number(height));
        imageView_->setFixedSize(maxWidth_, height);
        ocrLabel_->setText(ocrText_);
        ocrBox_->setVisible(!ocrText_.isEmpty());
        ocrBox_->setFixedWidth(maxWidth_);
        // Has to follow the image size and the recognised text set above, since the height
        // compared below covers both.
        imageSection_->widget()->adjustSize();
        // The image fills the visible height and the recognised text is scrolled to; a
        // tall image is scrolled through rather than making the pane taller than a screen.
        // The scroll bar gets room of its own beside the image.
        const int visible = std::min(height, kMaxSectionHeight);
        const bool scrolls = imageSection_->widget()->height() > visible;
        imageSection_->setFixedSize(maxWidth_ + (scrolls ? imageSection_->verticalScrollBar()->sizeHint().width() : 0),
                                    visible);
    } else if (section_ == Section::file) {
        fileView_->setFixedSize(maxWidth_, std::min(height, kMaxSectionHeight));
    } else if (section_ == Section::text) {
        collapsed_->setVisible(!expanded_);
        expandButton_->setVisible(!expanded_ && !summaryIsWhole_);
        expandedView_->setVisible(expanded_);
        if (expanded_)
            layOutExpanded();
        else
            layOutCollapsed();
    }
    updateGeometry();
    adjustSize();
}

// Fits the collapsed view to its summary, between 24 pixels and the section's limit; a longer
// summary scrolls inside it.
void ClipPreview::layOutCollapsed()
{
    QTextDocument *doc = collapsed_->document();
    // The viewport may have no width before the first layout; the pane's full width stands in
    // then, so that the lines wrap sensibly.
    doc->setTextWidth(collapsed_->viewport()->width() > 0 ? collapsed_->viewport()->width() : maxWidth_);
    const int wanted = int(doc->size().height()) + 2 * collapsed_->frameWidth() + 4;
    const int button = expandButton_->isVisible() ? expandButton_->sizeHint().height() : 0;
    // The button's height comes off the limit so that text and button together stay within
    // kMaxSectionHeight: a 30-pixel button leaves the text 30 pixels less. The upper bound must
    // not fall below 24, or the clamp is undefined.
    collapsed_->setFixedHeight(std::clamp(wanted, 24, kMaxSectionHeight - button));
}

void ClipPreview::layOutExpanded()
{
    const qint64 wanted = expandedView_->isReady() ? expandedView_->contentHeight() : kDefaultPreviewHeight;
    // Clamped as a 64-bit number before the cast, because the content height of a very long text
    // may not fit an int.
    expandedView_->setFixedHeight(int(std::clamp<qint64>(wanted, 24, kMaxSectionHeight)));
    // Needed here as well as in showContent(), because the rowsReady signal calls this method
    // directly.
    adjustSize();
}

// Starts from empty facts each time, so whatever is not set here vanishes from the row. Until the
// sources or the text arrive, only the application is given.
void ClipPreview::updateFooter()
{
    ItemFactsRow::Facts facts;
    facts.application = application_;
    if (fileUrl_) {
        facts.text = text_;
        facts.byteCount = fileByteCount_;
        facts.pixelSize = imageSize_;
    } else if (text_) {
        // Texts show their counts; images and files, whose URL is set before their text
        // arrives, never do.
        facts.lines = lineCount_;
        facts.characters = characterCount_;
    }
    facts_->setFacts(facts);
}

QStringList ClipPreview::footerTexts() const
{
    return facts_->texts();
}

QString ClipPreview::pasteButtonText() const
{
    return pasteButton_->text();
}

QString ClipPreview::shownPasteButtonText() const
{
    // The cast relies on the constructor having given this button a PasteToButtonStyle; a button
    // with another style would make it invalid.
    return static_cast<const PasteToButtonStyle &>(pasteButton_->buttonStyle()).shownText(*pasteButton_);
}

} // namespace qv
