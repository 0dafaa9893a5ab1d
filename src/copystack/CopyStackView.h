#pragma once

#include "foundation/Scheduler.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedLayout;
class QToolButton;

namespace qv {

class CopyStack;
class CopyStackListModel;
class CopyStackListView;
class FormatBrushButton;
class Tip;

// What fills the copy stack's panel: a title bar (icon, title, help and close buttons),
// the list of copies (the used ones dimmed, then the pending ones in paste order; a
// placeholder when both lists are empty) and a toolbar (record or pause, reverse order,
// clear, paste all merged, plain mode, the output formats, the paste-stack settings).
// Every control acts on the copy stack or on a stored setting; the view keeps no list of
// its own. The output-format button is the quick menu's brush: blue while a text format
// is on, its popover above it holds the output-format switches.
//
// The title bar is where a dragged row goes to the start of the list, the list area below
// the rows where it goes to the end. Controls carry a hint after 2 s of hovering, and
// all of them at once while help is on. Dragging the title bar or the toolbar's empty
// space moves the panel.
class CopyStackView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 300;
    static constexpr int kCornerRadius = 12;

    explicit CopyStackView(CopyStack &stack, Scheduler &scheduler = Scheduler::main(), QWidget *parent = nullptr);
    ~CopyStackView() override;

    CopyStackListView *listView() const { return list_; }
    QLabel *emptyLabel() const { return empty_; }
    bool isShowingList() const;
    bool isHelpShown() const { return showHelp_; }
    void setHelpShown(bool shown);
    // The controls by their symbol name ("pause.circle" is the record button in either
    // state, "paintbrush" the output formats).
    QToolButton *button(const QString &symbol) const;
    FormatBrushButton *formatBrush() const { return brush_; }
    QList<Tip *> helpTips() const { return helpTips_; }

signals:
    // The shown hints have been placed (none over another).
    void helpArranged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeTitleBar();
    QWidget *makeToolbar();
    QToolButton *addButton(QWidget *bar, const QString &symbol, const QString &helpKey, int helpEdge, const QString &hoverKey);
    void updateRecordButton();
    void updatePlainModeButton();
    void updateList();
    void scrollToRow(int row);
    // Places the shown hints on a later turn, once each has its popover and the panel its
    // place: none over another, as the quick menu's help does.
    void scheduleArrange();
    void arrangeHelp();

    CopyStack &stack_;
    Scheduler &scheduler_;
    CopyStackListModel *model_ = nullptr;
    CopyStackListView *list_ = nullptr;
    QLabel *empty_ = nullptr;
    QStackedLayout *listStack_ = nullptr;
    QWidget *background_ = nullptr;
    QWidget *tint_ = nullptr;
    QToolButton *record_ = nullptr;
    QToolButton *plainMode_ = nullptr;
    FormatBrushButton *brush_ = nullptr;
    QHash<QString, QToolButton *> buttons_;
    QList<Tip *> helpTips_;
    bool showHelp_ = false;
    bool arrangePending_ = false;
    QPointer<QWidget> watchedWindow_;
};

} // namespace qv
