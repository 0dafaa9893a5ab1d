/*
 * Keeps the tutorial's selection as an index into one flat list of steps and announces changes
 * through selectionChanged. The media player is made only when a view first asks for it.
 */
#include "tutorial/TutorialViewModel.h"

#include "tutorial/TutorialMedia.h"

#include "foundation/LibraryMessages.h"

#include <QCoreApplication>
#include <QMediaPlayer>
#include <QPointer>

namespace qv {

TutorialViewModel &TutorialViewModel::shared()
{
    // Owned by the application object, so its player goes before the application's
    // media do; a static would be destroyed after them.
    static QPointer<TutorialViewModel> model;
    if (!model)
        model = new TutorialViewModel(QCoreApplication::instance());
    return *model;
}

TutorialViewModel::TutorialViewModel(QObject *parent)
    : QObject(parent),
      sections_{TutorialSection::mainWindow(), TutorialSection::quickMenu(), TutorialSection::pasteStack(),
                TutorialSection::statusBar()}
{
    // Copies the steps out section by section, so if the first section has 3 steps, the second one
    // starts at index 3.
    for (const TutorialSection &s : sections_)
        all_ += s.tutorials;
}

TutorialViewModel::~TutorialViewModel() = default;

int TutorialViewModel::indexOf(const Tutorial &tutorial) const
{
    for (int i = 0; i < all_.size(); ++i)
        if (all_.at(i).id == tutorial.id)
            return i;
    return -1;
}

void TutorialViewModel::select(const Tutorial &tutorial)
{
    // Steps are matched by id, so a copy of a catalogue step works too. An unknown step gives -1
    // and leaves index_ valid.
    const int i = indexOf(tutorial);
    if (i < 0 || i == index_)
        return;
    index_ = i;
    emit selectionChanged(true);
}

void TutorialViewModel::setSelection(const Tutorial &tutorial)
{
    const int i = indexOf(tutorial);
    if (i < 0)
        return;
    index_ = i;
    emit selectionChanged(false);
}

void TutorialViewModel::next()
{
    if (hasNext())
        select(all_.at(index_ + 1));
}

void TutorialViewModel::previous()
{
    if (hasPrevious())
        select(all_.at(index_ - 1));
}

QMediaPlayer &TutorialViewModel::player()
{
    if (!player_) {
        // Both calls come before the player is made, because Qt Multimedia loads its backend with
        // the first media object.
        TutorialMedia::chooseBackend();
        LibraryMessages::routeMediaLog();
        player_ = std::make_unique<QMediaPlayer>();
    }
    return *player_;
}

void TutorialViewModel::pause()
{
    // Without a player there is nothing to stop, and calling player() here would make one for no
    // use.
    if (!player_)
        return;
    player_->pause();
    player_->setSource(QUrl());
}

} // namespace qv
