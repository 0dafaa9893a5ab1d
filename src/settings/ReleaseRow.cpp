/*
 * Shows one release as a header row that opens and closes its notes. A left press on the header
 * reaches eventFilter(), which toggles through setShowChangelog(); that builds the notes view
 * once, then only shows or hides it. The open state is not stored apart but read from the view's
 * own hidden flag.
 */
#include "settings/ReleaseRow.h"

#include "settings/LocalizedChangelogView.h"
#include "viewkit/SymbolIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace qv {

ReleaseRow::ReleaseRow(AppUpdater &updater, const Release &release, std::function<void(const QUrl &)> linkOpener,
                       QWidget *parent)
    : FormSection(parent), updater_(updater), release_(release), opener_(std::move(linkOpener))
{
    setObjectName(QStringLiteral("release-") + release.versionText());
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("releaseHeader"));
    header_->setCursor(Qt::PointingHandCursor);
    auto *h = new QHBoxLayout(header_);
    h->setContentsMargins(0, 0, 0, 0);
    auto *version = new QLabel(release.versionText(), header_);
    version->setTextFormat(Qt::PlainText);
    h->addWidget(version, 1);
    chevron_ = new QLabel(header_);
    h->addWidget(chevron_);
    // The labels leave a mouse press unhandled, so it travels up to header_ and this filter sees
    // it wherever the header is hit.
    header_->installEventFilter(this);
    addRow(header_);
    updateChevron();
}

bool ReleaseRow::showsChangelog() const
{
    // isHidden() rather than isVisible(), which would also be false for open notes while the page
    // itself is not shown.
    return changelog_ && !changelog_->isHidden();
}

void ReleaseRow::setShowChangelog(bool show)
{
    if (show == showsChangelog())
        return;
    if (show && !changelog_) {
        // Built on first opening: a closed row never asks for its notes.
        changelog_ = new LocalizedChangelogView(updater_);
        changelog_->setLinkOpener(opener_);
        addRow(changelog_);
        changelog_->setRelease(release_);
    }
    // Hiding is only reached with open notes, so changelog_ exists here. The parent is the row
    // addRow() wrapped around the view, and hiding it removes its margins too. The view needs its
    // own call because showsChangelog() reads its flag, which the parent's does not change.
    changelog_->parentWidget()->setVisible(show);
    changelog_->setVisible(show);
    updateChevron();
    emit showChangelogChanged(show);
}

bool ReleaseRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == header_ && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        setShowChangelog(!showsChangelog());
        return true;
    }
    return FormSection::eventFilter(watched, event);
}

void ReleaseRow::updateChevron()
{
    const QString symbol = showsChangelog() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
    chevron_->setObjectName(symbol);
    chevron_->setPixmap(SymbolIcons::icon(symbol).pixmap(12, 12));
}

} // namespace qv
