/*
 * Stacks a still and a video widget and decides which of them is on top. start() puts up the still
 * and, if there is a clip to play, sets the player going. The sink's frame signal then swaps in
 * the video, and a player error brings the still back. wantVideo_ carries the decision between
 * these steps.
 */
#include "tutorial/TutorialMediaView.h"

#include "tutorial/Tutorial.h"
#include "tutorial/TutorialMedia.h"
#include "tutorial/TutorialStyle.h"

#include <QLabel>
#include <QMediaPlayer>
#include <QStackedLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

namespace qv {

TutorialMediaView::TutorialMediaView(QMediaPlayer &player, QWidget *parent)
    : QWidget(parent), player_(player), stack_(new QStackedLayout(this)), still_(new QLabel), video_(new QVideoWidget)
{
    setFixedSize(TutorialStyle::contentWidth, TutorialStyle::mediaHeight);
    // Still and video both stretch to the full area, so the picture keeps its place when one
    // replaces the other.
    still_->setScaledContents(true);
    video_->setAspectRatioMode(Qt::IgnoreAspectRatio);
    stack_->addWidget(still_);
    stack_->addWidget(video_);
    player_.setVideoOutput(video_);

    // The clip takes the still's place with its first picture.
    connect(video_->videoSink(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        // While a new source is loading, a late frame of the clip before must not cover the new
        // still; the status test holds it back.
        const auto status = player_.mediaStatus();
        const bool loaded = status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia
                            || status == QMediaPlayer::BufferedMedia;
        if (wantVideo_ && loaded && frame.isValid() && stack_->currentWidget() != video_)
            stack_->setCurrentWidget(video_);
    });
    connect(&player_, &QMediaPlayer::errorOccurred, this, [this] {
        // Cleared so that a frame arriving after the error cannot bring the video back; the next
        // start() decides anew.
        wantVideo_ = false;
        stack_->setCurrentWidget(still_);
    });
}

TutorialMediaView::~TutorialMediaView() = default;

void TutorialMediaView::start(const Tutorial &step)
{
    const QString name = step.video.isEmpty() ? step.image : step.video;
    // Comes before any work on the player, so the old clip is covered at once.
    showStill(TutorialMedia::stillPath(name));
    const QUrl clip = TutorialMedia::clipUrl(step.video);
    wantVideo_ = !clip.isEmpty() && player_.isAvailable();
    if (!wantVideo_) {
        // The player keeps its clip but shows nothing here: no need to go on decoding.
        player_.pause();
        return;
    }
    player_.setVideoOutput(video_);
    player_.setLoops(QMediaPlayer::Infinite);
    if (player_.source() == clip)
        player_.setPosition(0); // the same clip again: from its beginning
    else
        player_.setSource(clip);
    player_.play();
}

// An empty path sets a null pixmap, so the still of the step before does not linger.
void TutorialMediaView::showStill(const QString &path)
{
    // A step without a still shows an empty area.
    still_->setPixmap(path.isEmpty() ? QPixmap() : QPixmap(path));
    stack_->setCurrentWidget(still_);
}

bool TutorialMediaView::isShowingVideo() const
{
    return stack_->currentWidget() == video_;
}

QPixmap TutorialMediaView::still() const
{
    return isShowingVideo() ? QPixmap() : still_->pixmap();
}

} // namespace qv
