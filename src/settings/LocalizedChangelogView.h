#pragma once

#include "updater/Release.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

namespace qv {

class AppUpdater;
class MarkdownView;

// The notes of one release in the reader's languages (the updater picks them), shown
// as Markdown; "No Changelog Available" when they are empty. The notes are fetched
// again when the preferred languages change or another release is shown.
class LocalizedChangelogView : public QWidget {
    Q_OBJECT
public:
    explicit LocalizedChangelogView(AppUpdater &updater, QWidget *parent = nullptr);

    // No release: the view shows that there are no notes.
    void setRelease(const std::optional<Release> &release);
    void setLinkOpener(std::function<void(const QUrl &)> opener);

    MarkdownView *notes() const { return notes_; }
    QLabel *emptyLabel() const { return empty_; }
    bool hasNotes() const;

private:
    void reload();
    void show(const QString &text);

    QPointer<AppUpdater> updater_;
    std::optional<Release> release_;
    QString identity_;
    // Tells answers for an earlier identity apart from the current one.
    quint64 generation_ = 0;
    MarkdownView *notes_ = nullptr;
    QLabel *empty_ = nullptr;
};

} // namespace qv
