#pragma once

#include <QFrame>
#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qv {

// One group of a settings form: a rounded box whose rows are separated by hairlines,
// with an optional header above it and footnote below it.
class FormSection : public QFrame {
    Q_OBJECT
public:
    explicit FormSection(QWidget *parent = nullptr);

    // A row: the text at the leading edge, the control at the trailing edge.
    QWidget *addRow(const QString &text, QWidget *control);
    // A row that is the widget itself, as wide as the box.
    QWidget *addRow(QWidget *wide);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *layout_;
    QList<QWidget *> rows_;
};

// A settings page laid out as a grouped form: sections one under the other, each with
// its optional header (bold) and footnote, the whole page scrolling when it is long.
class SettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget *parent = nullptr);

    // Texts are shown as given (already localised).
    FormSection *addSection(const QString &header = {}, const QString &footnote = {});
    // Free content between sections (a header view, a note).
    void addWidget(QWidget *widget);
    void addStretch();

private:
    QVBoxLayout *layout_;
    QList<FormSection *> sections_;
};

// A label in the secondary style (a lighter text colour), wrapping.
QLabel *secondaryLabel(const QString &text, QWidget *parent = nullptr);

// A flat button drawn as a link.
QPushButton *linkButton(const QString &label, QWidget *parent = nullptr);

// The English (or the user's language's) text of a localisation key.
QString settingsText(const char *key);

// Fills a page with a form that scrolls when it is longer than the window.
SettingsForm *addScrollingForm(QWidget *page);

} // namespace qv
