#pragma once

#include "store/ObjectId.h"

#include <QIcon>
#include <QSize>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTextEdit;

namespace qv {

class CodeLinesView;
class CodeSyntaxHighlighter;
class CoreDataManager;
class ItemSnapshot;
class ItemFactsRow;
class OutputPreviewSettings;
class QuickLookupView;
class StyledButton;

// The preview pane of one history item, shown beside its row by the quick menu and the
// pinned window: the item in full above a footer of facts and a paste-to button.
//  - text: the stored summary (its first 2,000 characters) highlighted as code, with an
//    "expand" button when the text is longer; expanded, the whole text as rows
//    (CodeLinesView), passed through the enabled output formats when "outputPreview" is on;
//  - image: the image fitted to the pane's width, its recognised text below;
//  - copied file: the file preview (QuickLookupView);
//  - footer: the source application, for files and images the item's text, the file's
//    size and the pixel size, for texts the line count (line feeds) and the characters.
// Return or the paste-to button call the caller's action.
//
// The pane holds the item by identifier. setItem() resets everything it showed and
// starts loading the new item; the summary shows at once (no disk access), the image,
// file and whole text load on workers and arrive later; what arrives for an item shown
// before is dropped.
//
//   auto *pane = new ClipPreview(CoreDataManager::shared(), parent);
//   pane->setSourceAppName(frontmost.name);
//   pane->setActionClicked([=] { pasteItem(id); });
//   pane->setItem(id);
class ClipPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultMaxWidth = 400;
    static constexpr int kPadding = 12;
    static constexpr int kDefaultPreviewHeight = 240;
    static constexpr int kMaxSectionHeight = 600;

    enum class Section { none, spinner, image, file, text };

    explicit ClipPreview(CoreDataManager &store, QWidget *parent = nullptr, int maxWidth = kDefaultMaxWidth);
    ~ClipPreview() override;

    void setItem(const ObjectId &item);
    ObjectId item() const { return item_; }
    void setSourceAppName(const QString &name);
    QString sourceAppName() const { return sourceAppName_; }
    // Carried for the callers; not drawn.
    void setSourceIcon(const QIcon &icon) { sourceIcon_ = icon; }
    QIcon sourceIcon() const { return sourceIcon_; }
    void setActionClicked(std::function<void()> action) { actionClicked_ = std::move(action); }
    int maxWidth() const { return maxWidth_; }

    // The height an image of that pixel size is shown at: scaled to the pane's width.
    static std::optional<int> previewHeight(std::optional<QSize> imageSize, int maxWidth);

    // What the pane shows now.
    Section section() const { return section_; }
    bool isLoading() const { return loading_; }
    bool isExpanded() const { return expanded_; }
    bool canExpand() const;
    void expand();
    std::optional<QSize> imageSize() const { return imageSize_; }
    std::optional<QUrl> fileUrl() const { return fileUrl_; }
    std::optional<QString> imagePreviewPath() const { return imagePreviewPath_; }
    std::optional<QString> text() const { return text_; }
    QString collapsedText() const;
    QString languageFile() const { return language_; }
    QString recognizedText() const { return ocrText_; }
    // The footer's texts, in order (without the paste button).
    QStringList footerTexts() const;
    QString pasteButtonText() const;
    // The paste button's text as drawn: whole, or cut with "…" where it has no room.
    QString shownPasteButtonText() const;
    CodeLinesView *expandedView() const { return expandedView_; }
    QuickLookupView *imageView() const { return imageView_; }
    QuickLookupView *fileView() const { return fileView_; }
    void clickPaste();

signals:
    // A load step for the current item has been applied.
    void loaded();

private:
    struct Sources;
    struct WholeText;
    void reset();
    void applySources(Sources sources);
    void applyLoadedSources(quint64 generation, Sources sources, const ItemSnapshot &snap,
                            const std::shared_ptr<std::atomic<bool>> &cancel, bool needsSummary);
    void applyText(WholeText whole);
    void showContent();
    void updateFooter();
    void updateOutputFormats();
    void layOutCollapsed();
    void layOutExpanded();

    CoreDataManager &store_;
    int maxWidth_;
    ObjectId item_;
    QString sourceAppName_;
    QIcon sourceIcon_;
    std::function<void()> actionClicked_;
    quint64 generation_ = 0;
    std::shared_ptr<std::atomic<bool>> cancel_;

    // View state of the current item.
    Section section_ = Section::none;
    bool loading_ = false;
    bool expanded_ = false;
    bool hasSummary_ = false;
    bool summaryIsWhole_ = false;
    std::optional<QSize> imageSize_;
    std::optional<QUrl> fileUrl_;
    std::optional<QString> imagePreviewPath_;
    std::optional<qint64> fileByteCount_;
    std::optional<QString> text_;
    std::optional<qsizetype> lineCount_;
    std::optional<qsizetype> characterCount_;
    QString wholeLanguage_;
    QString language_;
    QString ocrText_;
    QString application_;

    std::unique_ptr<OutputPreviewSettings> outputSettings_;
    QProgressBar *spinner_;
    QScrollArea *imageSection_;
    QuickLookupView *imageView_;
    QGroupBox *ocrBox_;
    QLabel *ocrLabel_;
    QuickLookupView *fileView_;
    QWidget *textSection_;
    QTextEdit *collapsed_;
    CodeSyntaxHighlighter *highlighter_;
    QPushButton *expandButton_;
    CodeLinesView *expandedView_;
    ItemFactsRow *facts_;
    StyledButton *pasteButton_;
};

} // namespace qv
