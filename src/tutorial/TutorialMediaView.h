#pragma once

#include <QWidget>

class QLabel;
class QMediaPlayer;
class QStackedLayout;
class QVideoWidget;

namespace qv {

struct Tutorial;

// The media area of a step: its clip, looping, or its still. The still is shown until
// the player has a first picture of the clip and stays when nothing can play it (no
// media backend, a clip that does not decode, a step without a clip): the user sees
// the step, never an error.
class TutorialMediaView : public QWidget {
    Q_OBJECT
public:
    TutorialMediaView(QMediaPlayer &player, QWidget *parent = nullptr);
    ~TutorialMediaView() override;

    // Shows the step from its beginning.
    void start(const Tutorial &step);

    bool isShowingVideo() const;
    // The still shown (null while the clip plays or when the step has none).
    QPixmap still() const;

private:
    void showStill(const QString &path);

    QMediaPlayer &player_;
    QStackedLayout *stack_;
    QLabel *still_;
    QVideoWidget *video_;
    bool wantVideo_ = false;
};

} // namespace qv
