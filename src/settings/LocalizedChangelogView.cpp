/*
 * Shows the notes of one release as Markdown, or a label when there are none. A new release and a
 * change of languages both lead to reload, which asks the updater and passes its answer to show.
 */
#include "settings/LocalizedChangelogView.h"

#include "settings/SettingsForm.h"
#include "updater/AppUpdater.h"
#include "viewkit/MarkdownView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qv {

LocalizedChangelogView::LocalizedChangelogView(AppUpdater &updater, QWidget *parent) : QWidget(parent), updater_(&updater)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    notes_ = new MarkdownView(this);
    notes_->setObjectName(QStringLiteral("changelog"));
    notes_->hide();
    v->addWidget(notes_);
    empty_ = secondaryLabel(settingsText("No Changelog Available"), this);
    v->addWidget(empty_);
    connect(&updater, &AppUpdater::preferredChangelogLanguagesChanged, this, &LocalizedChangelogView::reload);
}

void LocalizedChangelogView::setLinkOpener(std::function<void(const QUrl &)> opener)
{
    notes_->setLinkOpener(std::move(opener));
}

bool LocalizedChangelogView::hasNotes() const
{
    // Asks for the explicit hidden flag, so the answer is right even before the window is on
    // screen.
    return !notes_->isHidden();
}

void LocalizedChangelogView::setRelease(const std::optional<Release> &release)
{
    release_ = release;
    reload();
}

void LocalizedChangelogView::reload()
{
    // Languages "de,en" and version "2.1" give "de,en2.1"; an unchanged identity is not fetched
    // again.
    const QString identity = !updater_ || !release_ ? QString()
        : updater_->preferredChangelogLanguages().join(QLatin1Char(',')) + release_->versionText();
    if (identity == identity_ && !identity.isEmpty())
        return;
    identity_ = identity;
    // Raised before the empty case returns, so a late answer cannot bring back the notes of a
    // cleared release.
    const quint64 generation = ++generation_;
    if (identity.isEmpty()) {
        show(QString());
        return;
    }
    QPointer<LocalizedChangelogView> self(this);
    updater_->localizedChangelog(*release_, [self, generation](const QString &text) {
        if (self && self->generation_ == generation)
            self->show(text);
    });
}

void LocalizedChangelogView::show(const QString &text)
{
    // Notes of nothing but blanks count as empty.
    const bool empty = text.trimmed().isEmpty();
    notes_->setMarkdownText(empty ? QString() : text);
    notes_->setVisible(!empty);
    empty_->setVisible(empty);
}

} // namespace qv
