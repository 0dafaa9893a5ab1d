#pragma once

#include "tutorial/Tutorial.h"

#include <QObject>

#include <memory>

class QMediaPlayer;

namespace qv {

// The tutorial's state: the step shown, the order of steps for the dots and for
// previous/next, and the one media player of the tutorial. The selection is always a
// step of the catalogue. GUI thread only.
class TutorialViewModel : public QObject {
    Q_OBJECT
public:
    // The program's model, made on first use and kept for the life of the process.
    static TutorialViewModel &shared();

    explicit TutorialViewModel(QObject *parent = nullptr);
    ~TutorialViewModel() override;

    // mainWindow, quickMenu, pasteStack, statusBar, in this order.
    const QList<TutorialSection> &tutorialSections() const { return sections_; }
    // The steps of all sections in section order (15).
    const QList<Tutorial> &allTutorials() const { return all_; }
    const Tutorial &selection() const { return all_.at(index_); }
    // The selection's place in allTutorials().
    int selectionIndex() const { return index_; }
    bool hasNext() const { return index_ < all_.size() - 1; }
    bool hasPrevious() const { return index_ > 0; }

    // Selects the catalogue step with the given step's id, animated; nothing when it is
    // already selected (or is no step of the catalogue).
    void select(const Tutorial &tutorial);
    // Selects the step without animation, and says so even when it was selected already
    // (an opener asking for a step starts its clip again).
    void setSelection(const Tutorial &tutorial);
    void next();
    void previous();

    // The player, made on first use: no audio output is ever given to it, so nothing
    // the tutorial plays makes a sound.
    QMediaPlayer &player();
    // Stops the player and takes its clip away, so nothing decodes while the window is
    // closed.
    void pause();

signals:
    // The selection was set; `animated` when the sidebar's marker should slide to it.
    void selectionChanged(bool animated);

private:
    int indexOf(const Tutorial &tutorial) const;

    QList<TutorialSection> sections_;
    QList<Tutorial> all_;
    int index_ = 0;
    std::unique_ptr<QMediaPlayer> player_;
};

} // namespace qv
