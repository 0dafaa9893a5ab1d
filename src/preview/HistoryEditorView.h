#pragma once

#include "foundation/Throttler.h"
#include "preview/ItemFactsRow.h"
#include "store/ObjectId.h"

#include <QIcon>
#include <QImage>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace qv {

class CoreDataManager;
class InputEditor;
class ManagedObjectContext;
class QuickLookupView;
class StyledButton;

// A localisation key's text with its one placeholder filled with the argument, shown as
// it is (the argument is never looked up or read as markup).
QString localizedFormatText(const QString &key, const QString &argument);

// Edits the text of one history item as rich text and writes it back, shown in a
// popover by the quick menu's cards, the pinned window and the copy stack's rows.
// Header: "Edit Text" and Save (Ctrl+S). Content, 240 points high: the item's image, or
// the preview of its copied file, or the rich-text editor; below it the facts of the
// item (application, file text and size, image size, line and character counts, which
// follow the text as it is edited) and the paste-to button (Return, also from inside the editor; Shift+Return breaks a
// line).
//
// Each time it is shown it loads the item afresh (unsaved edits are dropped): from its
// RTF, else its HTML (which never loads a resource), else its plain text; the bytes are
// read and parsed on a worker. save() writes the text back as RTF, HTML and UTF-8 text
// into the first content of each of those types, rewrites the text summary, removes
// every other text representation (RTFD, further plain-text types) so that no stale copy
// of the old text is pasted, recomputes the title and digest and saves the view context
// with "view-context-save". The item is held by identifier.
//
//   auto editor = std::make_unique<HistoryEditorView>(store, id, appName, onCommit, paste);
//   popover->setContent(std::move(editor));
class HistoryEditorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentHeight = 240;
    static constexpr int kPadding = 12;
    // The line and character counts follow typing at once up to this many characters,
    // and for a longer text once typing has paused this long.
    static constexpr int kImmediateCountChars = 64 * 1024;
    static constexpr double kCountPauseSeconds = 0.2;

    enum class Content { none, image, file, editor };

    HistoryEditorView(CoreDataManager &store, const ObjectId &item, const QString &sourceAppName,
                      std::function<void()> onCommit, std::function<void()> actionClicked, QWidget *parent = nullptr);
    // An item of another context than the store's view context (the copy stack's copies,
    // which never reach the store): `saveContext` stands for the store's save.
    HistoryEditorView(ManagedObjectContext &context, std::function<void()> saveContext, const ObjectId &item,
                      const QString &sourceAppName, std::function<void()> onCommit, std::function<void()> actionClicked,
                      QWidget *parent = nullptr);
    ~HistoryEditorView() override;

    ObjectId item() const { return item_; }
    void setSourceIcon(const QIcon &icon) { sourceIcon_ = icon; }

    // Writes the edited text into the item and saves. Does nothing (false) before the
    // item's text has loaded or once the item is gone.
    bool save();
    // What Save and Ctrl+S do: save(), then the caller's onCommit when it saved.
    void commit();

    bool isLoaded() const { return loaded_; }
    Content content() const { return content_; }
    InputEditor *editor() const { return editor_; }
    QuickLookupView *fileView() const { return fileView_; }
    bool removeBackground() const { return removeBackground_; }
    // The fact row's texts, in order.
    QStringList factTexts() const;
    // The paste button's text, and the same as drawn: whole, or cut with "…" where it has no room.
    QString pasteButtonText() const;
    QString shownPasteButtonText() const;
    const ItemFactsRow *factsRow() const { return facts_; }
    std::optional<QSize> imageSize() const { return imageSize_; }
    void clickPaste();

signals:
    // The item has been read into the view.
    void loaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The widgets; the constructors above say where the item lives.
    HistoryEditorView(QWidget *parent, const ObjectId &item, const QString &sourceAppName, std::function<void()> onCommit,
                      std::function<void()> actionClicked);
    struct Loaded;
    void load();
    void apply(Loaded result);
    void countEditedText();

    std::function<ManagedObjectContext *()> context_;
    std::function<void()> saveContext_;
    ObjectId item_;
    QIcon sourceIcon_;
    std::function<void()> onCommit_;
    std::function<void()> actionClicked_;
    quint64 generation_ = 0;
    bool loaded_ = false;
    bool applying_ = false;
    bool removeBackground_ = false;
    Content content_ = Content::none;
    std::optional<QSize> imageSize_;

    QLabel *image_;
    QuickLookupView *fileView_;
    InputEditor *editor_;
    QPushButton *saveButton_;
    ItemFactsRow *facts_;
    ItemFactsRow::Facts shownFacts_;
    Throttler countThrottle_;
    StyledButton *pasteButton_;
};

} // namespace qv
