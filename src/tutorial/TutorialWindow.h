#pragma once

#include <QWidget>

#include <functional>

namespace qv {

class TutorialView;
class TutorialViewModel;

// The tutorial's window: fixed in size, closable and minimisable, never resized.
// Closing it only hides it; `onClose` runs first (the controller pauses the player).
class TutorialWindow : public QWidget {
    Q_OBJECT
public:
    explicit TutorialWindow(TutorialViewModel &model, QWidget *parent = nullptr);
    ~TutorialWindow() override;

    TutorialView *view() const { return view_; }
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TutorialView *view_;
};

} // namespace qv
