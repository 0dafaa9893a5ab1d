#pragma once

#include "preview/FilePreview.h"

#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QPlainTextEdit;

namespace qv {

// The in-process preview of one file by its URL: an image or the first page of a PDF
// fitted into the view, the head of a text file, or the type's icon with the file's
// name and size. The file loads on a worker (FilePreview::loadAsync, a PDF's page within
// PdfPageRenderer::kPreviewDeadline); while it loads the view is empty, and a load for a
// URL that has since been replaced, or while the view is hidden, is dropped. Nothing plays
// by itself and no file is handed to another program.
//
//   auto *look = new QuickLookupView(parent);
//   look->setFixedSize(400, 240);
//   look->setUrl(QUrl::fromLocalFile(path));
class QuickLookupView : public QWidget {
    Q_OBJECT
public:
    explicit QuickLookupView(QWidget *parent = nullptr);
    ~QuickLookupView() override;

    // A URL shows that file (the same URL again loads it afresh); none leaves the last
    // file shown.
    void setUrl(const std::optional<QUrl> &url);
    std::optional<QUrl> url() const { return url_; }
    // One URL shows as setUrl(); several show as a list of the files, each by its path
    // (a URL that names no local file by its text) and size.
    void setUrls(const QList<QUrl> &urls);

    bool isLoading() const { return loading_; }
    FilePreview::Kind kind() const { return preview_.kind; }
    const FilePreview &preview() const { return preview_; }

    QSize sizeHint() const override { return {400, 400}; }

signals:
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void display(FilePreview preview);

    std::optional<QUrl> url_;
    FilePreview preview_;
    bool loading_ = false;
    quint64 generation_ = 0;
    std::unique_ptr<QObject> request_;
    bool dropped_ = false;
    QPlainTextEdit *textView_;
};

} // namespace qv
