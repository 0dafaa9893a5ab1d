#pragma once

#include "settings/SettingsForm.h"
#include "updater/Release.h"

#include <QUrl>

#include <functional>

class QLabel;

namespace qv {

class AppUpdater;
class LocalizedChangelogView;

// One release of the feed on the update page: its version and a chevron; a click
// anywhere on that header opens or closes the release's notes.
class ReleaseRow : public FormSection {
    Q_OBJECT
public:
    ReleaseRow(AppUpdater &updater, const Release &release, std::function<void(const QUrl &)> linkOpener,
               QWidget *parent = nullptr);

    const Release &release() const { return release_; }
    bool showsChangelog() const;
    void setShowChangelog(bool show);
    QWidget *header() const { return header_; }
    QLabel *chevron() const { return chevron_; }
    LocalizedChangelogView *changelog() const { return changelog_; }

signals:
    void showChangelogChanged(bool shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateChevron();

    AppUpdater &updater_;
    Release release_;
    std::function<void(const QUrl &)> opener_;
    QWidget *header_ = nullptr;
    QLabel *chevron_ = nullptr;
    LocalizedChangelogView *changelog_ = nullptr;
};

} // namespace qv
