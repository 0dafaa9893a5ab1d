/*
 * Loads a preview in the background and shows it, as text in a child editor or painted directly.
 * setUrl() and setUrls() empty the view, raise generation_ and start a load; its result reaches
 * display() only if generation_ has not moved on since. display() stores the preview and decides
 * whether the editor or paintEvent() shows it. request_ stands for the single-file load under way,
 * and destroying it tells the loader that nobody waits. Hiding the view drops such a load, and
 * showing it starts the load again from url_.
 */
#include "preview/QuickLookupView.h"

#include "foundation/CoreUtils.h"
#include "foundation/WhenFinished.h"
#include "preview/FileTypeIcon.h"
#include "preview/PdfPageRenderer.h"
#include "preview/PreviewWorkers.h"
#include "viewkit/TextStyles.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

namespace {

constexpr int kIconSide = 64;

} // namespace

QuickLookupView::QuickLookupView(QWidget *parent) : QWidget(parent), textView_(new QPlainTextEdit(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textView_);
    textView_->setReadOnly(true);
    textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(TextStyles::footnote().pointSizeF());
    textView_->setFont(mono);
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Stays hidden until display() has text, since it would cover what paintEvent() draws.
    textView_->hide();
}

QuickLookupView::~QuickLookupView() = default;

void QuickLookupView::setUrl(const std::optional<QUrl> &url)
{
    // Returns before anything is touched, so a load already under way goes on too.
    if (!url)
        return;
    // showEvent() passes url_ itself, so `url` may refer to this member. url_ must not be cleared
    // while `url` is still read below.
    url_ = url;
    // What showed before belongs to another file.
    display(FilePreview{});
    loading_ = true;
    const quint64 generation = ++generation_;
    // In device pixels: a 400 x 240 view at a ratio of 2 asks for 800 x 480. A view under 16
    // pixels on either side has no useful size yet and asks for 800 x 800.
    QSize target = size() * devicePixelRatioF();
    if (target.width() < 16 || target.height() < 16)
        target = QSize(800, 800);
    const std::optional<QString> path = LocalFileAccess::localPath(*url);
    // What waits for this file: replaced by the next URL, gone with the view or its hiding,
    // and with it a PDF page still being drawn.
    request_ = std::make_unique<QObject>();
    dropped_ = false;
    QFuture<FilePreview> load;
    if (path) {
        load = FilePreview::loadAsync(*path, target, PdfPageRenderer::kPreviewDeadline, request_.get());
    } else {
        // A URL that is no local file takes the same path as a loaded one, so the view leaves its
        // loading state and loaded() is emitted for it too.
        FilePreview refused;
        refused.kind = FilePreview::Kind::info;
        refused.refusal = LocalFileAccess::Refusal::notLocal;
        refused.fileName = url->fileName();
        load = QtFuture::makeReadyFuture(std::move(refused));
    }
    whenFinished(load, this, [this, generation](FilePreview preview) {
        if (generation != generation_)
            return; // another URL since
        // Cleared before display() and the signal, so a slot on loaded() sees isLoading() as
        // false.
        loading_ = false;
        display(std::move(preview));
        emit loaded();
    });
}

void QuickLookupView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A finished preview is kept while hidden. A list from setUrls() has no request_, so its load
    // carries on and is shown when it arrives.
    if (!loading_ || !request_)
        return;
    // Nothing shows what is still loading: dropped, and loaded again when shown.
    request_.reset();
    // A result may still come in for the dropped request, and the new number makes it stale.
    // loading_ stays true until the reload ends.
    ++generation_;
    dropped_ = true;
}

void QuickLookupView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (dropped_ && url_)
        setUrl(url_);
}

void QuickLookupView::setUrls(const QList<QUrl> &urls)
{
    // An empty list becomes "no URL", which leaves the last file shown.
    if (urls.size() < 2) {
        setUrl(urls.isEmpty() ? std::nullopt : std::optional<QUrl>(urls.first()));
        return;
    }
    url_ = urls.first();
    request_.reset();
    // Otherwise the next showEvent() would load the first URL alone in place of the list.
    dropped_ = false;
    display(FilePreview{});
    loading_ = true;
    const quint64 generation = ++generation_;
    // Looking up sizes touches the disk, so it runs on the preview pool. The job works on its own
    // copy of the URLs and does not use the view, which may be gone by then.
    whenFinished(QtConcurrent::run(&PreviewWorkers::pool(),
                      [urls] {
                          FilePreview list;
                          list.kind = FilePreview::Kind::text;
                          QStringList lines;
                          for (const QUrl &url : urls) {
                              const std::optional<QString> path = LocalFileAccess::localPath(url);
                              // A URL with no local path is shown decoded, so "%20" reads as a
                              // space.
                              QString line = path ? *path : QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8());
                              if (path)
                                  if (const auto size = LocalFileAccess::inspect(*path, LocalFileAccess::kMaxPreviewBytes).size)
                                      line += QStringLiteral("  (") + CoreUtils::formattedByteCount(*size) + QLatin1Char(')');
                              lines.append(line);
                          }
                          list.text = lines.join(QLatin1Char('\n'));
                          return list;
                      }),
        this, [this, generation](FilePreview preview) {
            if (generation != generation_)
                return;
            loading_ = false;
            display(std::move(preview));
            emit loaded();
        });
}

// Replaces whatever was shown. Calling it with a default FilePreview empties the view before a
// load, and clearing the editor lets go of the old text.
void QuickLookupView::display(FilePreview preview)
{
    preview_ = std::move(preview);
    if (preview_.kind == FilePreview::Kind::text) {
        textView_->setPlainText(preview_.text);
        textView_->show();
    } else {
        textView_->clear();
        textView_->hide();
    }
    update();
}

void QuickLookupView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect area = rect();
    switch (preview_.kind) {
    case FilePreview::Kind::image:
    case FilePreview::Kind::pdf: {
        // Fits the image inside the view and enlarges small ones: 800 x 600 in a 400 x 400 view
        // becomes 400 x 300, with 50 pixels free above and below.
        const QSize shown = preview_.image.size().scaled(area.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), shown);
        target.moveCenter(area.center());
        p.drawImage(target, preview_.image);
        break;
    }
    case FilePreview::Kind::info: {
        const QFont body = TextStyles::body();
        const QFontMetrics fm(body);
        const int textHeight = fm.lineSpacing() * 2;
        // Centres icon, gap and two text lines as one block. With a line spacing of 16 that is 64
        // + 8 + 32 = 104, so the icon starts 52 above the centre. The second line is reserved even
        // when there is no size to show.
        const int top = area.center().y() - (kIconSide + 8 + textHeight) / 2;
        const QRect iconRect(area.center().x() - kIconSide / 2, top, kIconSide, kIconSide);
        FileTypeIcon::icon(preview_.iconName).paint(&p, iconRect);
        p.setFont(body);
        p.setPen(palette().color(QPalette::WindowText));
        const QRect nameRect(area.left() + 8, iconRect.bottom() + 8, area.width() - 16, fm.lineSpacing());
        // A file name is drawn as characters, never as markup.
        p.drawText(nameRect, Qt::AlignHCenter | Qt::TextSingleLine,
                   fm.elidedText(preview_.fileName, Qt::ElideMiddle, nameRect.width()));
        if (preview_.byteCount) {
            p.setPen(palette().color(QPalette::PlaceholderText));
            p.drawText(nameRect.translated(0, fm.lineSpacing()), Qt::AlignHCenter | Qt::TextSingleLine,
                       CoreUtils::formattedByteCount(*preview_.byteCount));
        }
        break;
    }
    // Text is shown by the editor on top of this widget, so nothing is painted here.
    case FilePreview::Kind::text:
    case FilePreview::Kind::none:
        break;
    }
}

} // namespace qv
