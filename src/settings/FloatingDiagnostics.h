#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

namespace qv {

class AppUpdater;

// The update page's hidden diagnostics: a button that opens a small panel with the
// updater's trace switch, its last error, the trace lines, and buttons that clear them
// and check now. While the panel is closed, a warning sign beside the button tells
// that the last check failed. It keeps itself at its parent's bottom-right corner,
// over the parent's other children.
class FloatingDiagnostics : public QWidget {
    Q_OBJECT
public:
    explicit FloatingDiagnostics(AppUpdater &updater, QWidget *parent = nullptr);

    bool isShown() const { return shown_; }
    void setShown(bool shown);

    QPushButton *toggleButton() const { return toggle_; }
    QLabel *warning() const { return warning_; }
    QFrame *panel() const { return panel_; }
    QCheckBox *enableLogs() const { return enableLogs_; }
    QLabel *lastError() const { return lastError_; }
    QListWidget *logs() const { return logs_; }
    QLabel *noLogs() const { return noLogs_; }
    QPushButton *clearButton() const { return clear_; }
    QPushButton *checkButton() const { return check_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void place();

    QPointer<AppUpdater> updater_;
    bool shown_ = false;
    QFrame *panel_ = nullptr;
    QCheckBox *enableLogs_ = nullptr;
    QLabel *lastError_ = nullptr;
    QListWidget *logs_ = nullptr;
    QLabel *noLogs_ = nullptr;
    QPushButton *clear_ = nullptr;
    QPushButton *check_ = nullptr;
    QLabel *warning_ = nullptr;
    QPushButton *toggle_ = nullptr;
};

} // namespace qv
