/*
 * Shows one history item for editing and writes the edited text back into it. Each showing starts
 * load(), which takes a snapshot on the GUI thread, has the preview pool parse it, and passes the
 * result to apply(), where the widgets are filled. generation_ ties a result to the load that
 * asked for it, and loaded_ keeps save() from running before a text has arrived. save() reads the
 * editor's document, rewrites or deletes the item's text contents, then derives title and digest
 * from what is left before the context is saved. The line and character counts follow the editor
 * through contentsChanged, throttled for long texts.
 */
#include "preview/HistoryEditorView.h"

#include "foundation/Localization.h"
#include "foundation/WhenFinished.h"
#include "history/DedupeKey.h"
#include "history/ItemContents.h"
#include "history/ItemText.h"
#include "history/PasteboardType.h"
#include "history/RtfDocument.h"
#include "preview/FilePreview.h"
#include "preview/ItemSnapshot.h"
#include "preview/LocalFileAccess.h"
#include "preview/PasteToButtonStyle.h"
#include "preview/PreviewWorkers.h"
#include "preview/QuickLookupView.h"
#include "viewkit/SafeHtml.h"
#include "preview/TextFacts.h"
#include "store/ContentMetadata.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "viewkit/InputEditor.h"
#include "viewkit/StyledButton.h"
#include "viewkit/TextStyles.h"
#include "viewkit/DerivedPalette.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

namespace {

const QString kRtf = QStringLiteral("public.rtf");
const QString kRtfd = QStringLiteral("com.apple.flat-rtfd");
const QString kHtml = QStringLiteral("public.html");
const QString kUtf8Text = QStringLiteral("public.utf8-plain-text");

// Representations that carry the item's text: after an edit each is either rewritten or
// removed, so no paste or preview delivers the old text.
bool carriesText(const QString &type)
{
    // save() has no writer for RTFD; it is listed here so that the clean-up removes it.
    return type == kRtf || type == kRtfd || type == kHtml || ItemContents::textTypeIdentifiers().contains(type);
}

} // namespace

QString localizedFormatText(const QString &key, const QString &argument)
{
    // A single arg() call does not look at the inserted text again, so an application name
    // containing "%1" stays as it is.
    return Localization::localized(key).arg(argument);
}

// What the worker hands to apply(). A default-made one, which load() passes when the item cannot
// be read, has a null `rich`; that leaves loaded_ false and Save disabled.
struct HistoryEditorView::Loaded {
    // Shared, not unique, ownership keeps Loaded copyable.
    std::shared_ptr<QTextDocument> rich; // made on the worker, handed to the GUI thread
    std::optional<QString> text;
    QImage image;
    std::optional<QSize> imageSize;
    std::optional<QUrl> fileUrl;
    std::optional<qint64> fileSize;
    bool showCounts = false;
    qsizetype lines = 0;
    qsizetype characters = 0;
    QString application;
};

HistoryEditorView::HistoryEditorView(CoreDataManager &store, const ObjectId &item, const QString &sourceAppName,
                                     std::function<void()> onCommit, std::function<void()> actionClicked, QWidget *parent)
    : HistoryEditorView(parent, item, sourceAppName, std::move(onCommit), std::move(actionClicked))
{
    // The context is asked for again at each load and save. The store is captured by reference, so
    // it must outlive this view.
    context_ = [&store] { return store.viewContext(); };
    saveContext_ = [&store] { store.saveViewContext(CoreDataManager::kViewContextSaveReason); };
}

HistoryEditorView::HistoryEditorView(ManagedObjectContext &context, std::function<void()> saveContext, const ObjectId &item,
                                     const QString &sourceAppName, std::function<void()> onCommit,
                                     std::function<void()> actionClicked, QWidget *parent)
    : HistoryEditorView(parent, item, sourceAppName, std::move(onCommit), std::move(actionClicked))
{
    // If the context is destroyed before the view, the lambda returns null: load() then shows an
    // empty view and save() returns false.
    QPointer<ManagedObjectContext> ctx(&context);
    context_ = [ctx] { return ctx.data(); };
    saveContext_ = std::move(saveContext);
}

// Both public constructors delegate here and set context_ and saveContext_ only afterwards, so
// nothing in this body may call load() or save().
HistoryEditorView::HistoryEditorView(QWidget *parent, const ObjectId &item, const QString &sourceAppName,
                                     std::function<void()> onCommit, std::function<void()> actionClicked)
    : QWidget(parent), item_(item), onCommit_(std::move(onCommit)), actionClicked_(std::move(actionClicked)),
      countThrottle_(kCountPauseSeconds)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(Localization::localized(QStringLiteral("edit_text")), this);
    QFont headline = TextStyles::body();
    headline.setBold(true);
    title->setFont(headline);
    title->setContentsMargins(12, 0, 0, 0);
    header->addWidget(title);
    header->addStretch(1);
    saveButton_ = new QPushButton(Localization::localized(QStringLiteral("save")), this);
    saveButton_->setEnabled(false);
    header->addWidget(saveButton_);
    column->addLayout(header);

    auto *content = new QWidget(this);
    content->setFixedHeight(kContentHeight);
    content->setAutoFillBackground(true);
    // A veil of the text surface's colour: white in the light scheme, dark in the dark.
    DerivedPalette::follow(content, [](const QPalette &from, QPalette &own) {
        QColor veil = from.color(QPalette::Base);
        // 153 of 255 is 60 percent opaque, so what lies behind still shows through a little.
        veil.setAlpha(153);
        own.setColor(QPalette::Window, veil);
    });
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    // The image, the file preview and the editor share this box. All start hidden, and apply()
    // shows at most one of them.
    image_ = new QLabel(content);
    image_->setAlignment(Qt::AlignCenter);
    image_->hide();
    fileView_ = new QuickLookupView(content);
    fileView_->hide();
    editor_ = new InputEditor(QString(), false, content);
    editor_->document()->setDocumentMargin(8);
    editor_->setOnShiftEnter([this] { clickPaste(); });
    editor_->hide();
    contentLayout->addWidget(image_);
    contentLayout->addWidget(fileView_);
    contentLayout->addWidget(editor_);
    column->addWidget(content);
    column->addStretch(1);

    auto *bottom = new QHBoxLayout;
    facts_ = new ItemFactsRow(240, this);
    bottom->addWidget(facts_);
    bottom->addStretch(1);
    pasteButton_ = new StyledButton(
        std::make_unique<PasteToButtonStyle>(PasteToButtonStyle::Badge::symbol, QStringLiteral("cursorarrow.click")),
        localizedFormatText(QStringLiteral("paste_to"), sourceAppName), this);
    pasteButton_->setFont(TextStyles::body());
    connect(pasteButton_, &QAbstractButton::clicked, this, &HistoryEditorView::clickPaste);
    bottom->addWidget(pasteButton_);
    column->addLayout(bottom);

    // The counts follow the text as it is typed; a long text is counted once typing pauses.
    connect(editor_->document(), &QTextDocument::contentsChanged, this, [this] {
        // An item shown without a line count, such as a picture, has no counts to keep up to date.
        if (applying_ || !loaded_ || !shownFacts_.lines)
            return;
        // characterCount() includes the document's final paragraph separator, so a text of 65,535
        // characters gives 65,536 and is still counted at once; one character more goes through
        // the throttle.
        if (editor_->document()->characterCount() <= kImmediateCountChars)
            countEditedText();
        else
            countThrottle_.throttle([self = QPointer<HistoryEditorView>(this)] {
                // A delayed call may come due after the view is gone; the QPointer then makes it
                // do nothing.
                if (self)
                    self->countEditedText();
            });
    });
    connect(saveButton_, &QPushButton::clicked, this, &HistoryEditorView::commit);
    // Both shortcuts hold for the whole window, so they do not depend on which child widget has
    // the focus.
    auto *saveKey = new QShortcut(QKeySequence::Save, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(saveKey, &QShortcut::activated, this, &HistoryEditorView::commit);
    // Key_Return is the main Return key; the keypad's Enter is a separate key and does not match.
    auto *returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(returnKey, &QShortcut::activated, this, &HistoryEditorView::clickPaste);
}

HistoryEditorView::~HistoryEditorView() = default;

void HistoryEditorView::commit()
{
    if (save() && onCommit_)
        onCommit_();
}

void HistoryEditorView::clickPaste()
{
    // Nothing is saved here: edits that have not been saved are left to the callback.
    if (actionClicked_)
        actionClicked_();
}

void HistoryEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. Loading again then would throw away what the user has typed.
    if (!event->spontaneous())
        load();
}

void HistoryEditorView::load()
{
    // Until the new result arrives the editor may still hold the text of the previous load; with
    // loaded_ false, save() refuses to write it.
    loaded_ = false;
    saveButton_->setEnabled(false);
    // Shown twice in quick succession, the view starts loads 1 and 2. If 1 finishes last,
    // generation_ is already 2 and its result is dropped.
    const quint64 generation = ++generation_;
    ManagedObjectContext *ctx = context_();
    // The context is read here, on its own thread; the worker gets only a copy of the snapshot.
    std::optional<ItemSnapshot> snapshot = ctx ? ItemSnapshot::take(*ctx, item_) : std::nullopt;
    if (!snapshot) {
        // An empty result clears what an earlier load showed, and loaded() is still emitted, so a
        // listener must check isLoaded().
        apply(Loaded{});
        return;
    }
    QThread *gui = thread();
    // The decode size is in device pixels: at a ratio of 2, 800 x 240 points become 1600 x 480.
    const QSize imageTarget = QSize(800, kContentHeight) * devicePixelRatioF();
    whenFinished(QtConcurrent::run(&PreviewWorkers::pool(),
                      [snap = *snapshot, gui, imageTarget] {
                          Loaded out;
                          out.application = snap.application;
                          std::unique_ptr<QTextDocument> doc;
                          if (const auto rtf = snap.data(PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes())))
                              doc = RtfDocument::read(*rtf);
                          // Each source is tried only when the one before gave no document, so RTF
                          // that is present but cannot be read falls through to HTML, and that in
                          // turn to plain text.
                          if (!doc)
                              if (const auto html = snap.data(PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes())))
                                  doc = SafeHtml::document(QString::fromUtf8(*html));
                          // Needed even when RTF or HTML gave a document: apply() uses it to
                          // choose the content, and the counts are taken from it.
                          out.text = snap.loadText();
                          if (!doc) {
                              doc = std::make_unique<QTextDocument>();
                              doc->setPlainText(out.text.value_or(QString()));
                          }
                          // Only the thread that owns a QObject can push it to another, so the
                          // move has to happen here, on the worker, before the GUI thread uses the
                          // document.
                          doc->moveToThread(gui);
                          out.rich = std::move(doc);

                          const QStringList imageTypes = PasteboardType::rawValues(PasteboardTypes::imagePasteboardTypes());
                          if (const auto bytes = snap.data(imageTypes)) {
                              // QBuffer keeps a pointer to the byte array, not a copy, so `data`
                              // has to live as long as `buffer`.
                              QByteArray data = *bytes;
                              QBuffer buffer(&data);
                              buffer.open(QIODevice::ReadOnly);
                              QSize size;
                              out.image = FilePreview::decodeImage(buffer, imageTarget, &size);
                              // The size is passed on only together with a picture, so bytes that
                              // fail to decode show no pixel size.
                              if (!out.image.isNull())
                                  out.imageSize = size;
                          }
                          const QStringList fileTypes = PasteboardType::rawValues(PasteboardTypes::filePasteboardTypes());
                          out.fileUrl = snap.fileURL();
                          // Looking at the file here keeps a slow disk from holding up the GUI
                          // thread.
                          if (out.fileUrl)
                              if (const auto path = LocalFileAccess::localPath(*out.fileUrl))
                                  out.fileSize = LocalFileAccess::inspect(*path, LocalFileAccess::kMaxPreviewBytes).size;
                          // Counts are for copied text alone. A file type rules them out unless it
                          // came from a remote clipboard; a TIFF, PNG or JPEG type does so even
                          // when its bytes do not decode.
                          const bool fileOrLocal = snap.has(fileTypes) && !snap.isFromRemoteClipboard;
                          const bool picture = snap.has({PasteboardType::tiff.rawValue(), PasteboardType::png.rawValue(),
                                                         PasteboardType::jpeg.rawValue()});
                          if (out.text && !fileOrLocal && !picture) {
                              out.showCounts = true;
                              out.lines = TextFacts::lineCount(*out.text);
                              out.characters = TextFacts::characterCount(*out.text);
                          }
                          return out;
                      }),
        this, [this, generation](Loaded result) {
            if (generation != generation_)
                return;
            apply(std::move(result));
        });
}

void HistoryEditorView::apply(Loaded result)
{
    // An item can carry several of these at once, and the order decides: a decoded picture wins
    // over a file URL, and a file URL over text. A copied file with both a URL and its path as
    // text shows the file preview.
    const bool hasImage = !result.image.isNull();
    if (hasImage)
        content_ = Content::image;
    else if (result.fileUrl)
        content_ = Content::file;
    else if (result.text)
        content_ = Content::editor;
    else
        content_ = Content::none;
    imageSize_ = result.imageSize;

    image_->setVisible(content_ == Content::image);
    if (hasImage) {
        // A view 500 points wide at a ratio of 2 gives a box of 476 x 240 points, so the pixmap is
        // scaled to fit 952 x 480 pixels. The lower bound of 1 covers a view narrower than its
        // padding.
        const QSize box(std::max(width() - 2 * kPadding, 1), kContentHeight);
        QPixmap pixmap = QPixmap::fromImage(result.image);
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        image_->setPixmap(pixmap.scaled(box * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        image_->clear();
    }
    fileView_->setVisible(content_ == Content::file);
    if (content_ == Content::file)
        fileView_->setUrl(result.fileUrl);
    editor_->setVisible(content_ == Content::editor);
    // Filling the editor emits contentsChanged, which the counting handler must not take for
    // typing.
    applying_ = true;
    // The editor is filled even while hidden, because save() reads its document whichever content
    // is shown. The fragment holds its own copy of the contents, so result.rich may go when
    // apply() returns.
    editor_->setContent(result.rich ? QTextDocumentFragment(result.rich.get()) : QTextDocumentFragment());
    applying_ = false;

    ItemFactsRow::Facts facts;
    facts.application = result.application;
    // The text is listed as a fact only for an item with a file URL; other text is in the editor
    // already.
    if (result.fileUrl) {
        facts.text = result.text;
        facts.byteCount = result.fileSize;
    }
    facts.pixelSize = result.imageSize;
    if (result.showCounts) {
        facts.lines = result.lines;
        facts.characters = result.characters;
    }
    // Kept so that countEditedText() can replace the two counts and leave the other facts as
    // loaded.
    shownFacts_ = facts;
    facts_->setFacts(facts);

    loaded_ = result.rich != nullptr;
    saveButton_->setEnabled(loaded_);
    // Typing goes into the text as soon as there is one, caret at its end.
    if (content_ == Content::editor) {
        editor_->moveCursor(QTextCursor::End);
        editor_->setFocus(Qt::PopupFocusReason);
    }
    // Emitted last, so that listeners find the content, facts and loaded_ already settled.
    emit loaded();
}

bool HistoryEditorView::save()
{
    if (!loaded_)
        return false; // nothing read yet: saving would write an empty text over the item
    ManagedObjectContext *ctx = context_();
    auto *item = ctx ? ctx->existing<HistoryItem>(item_) : nullptr;
    if (!item || item->isDeleted())
        return false;

    const QTextDocument &doc = *editor_->document();
    const QString plain = doc.toPlainText();
    // This separate list keeps the loops below steady whatever deleteObject() does to the item's
    // own contents.
    const QList<HistoryItemContent *> contents = item->contents();
    auto firstOf = [&contents](const QString &type) -> HistoryItemContent * {
        // Contents already deleted or no longer in a context are passed over, so the new text is
        // not written into one of them.
        for (HistoryItemContent *c : contents)
            if (c->type() == type && c->managedObjectContext() && !c->isDeleted())
                return c;
        return nullptr;
    };
    QList<HistoryItemContent *> rewritten;
    auto write = [&rewritten](HistoryItemContent *c, const QByteArray &bytes) {
        // A content given no bytes stays out of `rewritten`, and so the clean-up below deletes it
        // with its old text.
        if (!c || bytes.isEmpty())
            return;
        c->setCachingData(bytes);
        rewritten.append(c);
    };

    // Only a representation the item already has is rewritten; none is added.
    write(firstOf(kRtf), RtfDocument::write(doc));
    if (HistoryItemContent *html = firstOf(kHtml)) {
        write(html, doc.toHtml().toUtf8());
        removeBackground_ = true;
    }
    // The text goes into the UTF-8 text content, else into the item's one text content of
    // another plain type, so that an item never loses its text to the clean-up below.
    HistoryItemContent *text = firstOf(kUtf8Text);
    if (!text)
        text = ItemContents::textContent(*item);
    if (text) {
        const QByteArray bytes = plain.toUtf8();
        // Written without the check for empty bytes that write() makes, so clearing the editor
        // stores an empty text and keeps the content.
        text->setCachingData(bytes);
        // The summary is what the collapsed preview, the title and plain pastes read: it
        // follows the new text now, not on some later turn.
        const ContentMetadata::Summary summary = ContentMetadata::summarize(text->type(), bytes);
        text->setMetadata(summary.metadata.value_or(QString()));
        text->setIsMetadataFull(summary.isFull);
        rewritten.append(text);
    }
    // With two HTML contents and one RTFD, the first HTML was rewritten above; the second and the
    // RTFD are deleted here.
    for (HistoryItemContent *c : contents)
        if (carriesText(c->type()) && !rewritten.contains(c) && c->managedObjectContext() && !c->isDeleted())
            ctx->deleteObject(c);

    // Title and digest are derived from the contents, so they have to follow the writes and
    // deletions and come before the save.
    item->setTitle(ItemText::plainTextContent(*item));
    DedupeKey::assignDigest(*item);
    if (saveContext_)
        saveContext_();

    // Comes after the document has been written, so whatever this changes in the editor is not
    // part of this save. removeBackground_ is never reset, so it also applies to later saves by
    // this view.
    if (removeBackground_)
        editor_->setRemoveForeground(true);
    // The stored text is now the edited one.
    if (text && shownFacts_.lines)
        countEditedText();
    return true;
}

void HistoryEditorView::countEditedText()
{
    // Checked again because a throttled call can arrive after a newer load has shown an item
    // without counts.
    if (!shownFacts_.lines)
        return;
    const QString plain = editor_->document()->toPlainText();
    shownFacts_.lines = TextFacts::lineCount(plain);
    shownFacts_.characters = TextFacts::characterCount(plain);
    facts_->setFacts(shownFacts_);
}

QStringList HistoryEditorView::factTexts() const
{
    return facts_->texts();
}

QString HistoryEditorView::pasteButtonText() const
{
    return pasteButton_->text();
}

QString HistoryEditorView::shownPasteButtonText() const
{
    // The cast relies on the constructor having given the button a PasteToButtonStyle; another
    // style there needs a change here.
    return static_cast<const PasteToButtonStyle &>(pasteButton_->buttonStyle()).shownText(*pasteButton_);
}

} // namespace qv
