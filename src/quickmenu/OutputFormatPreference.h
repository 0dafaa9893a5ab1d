#pragma once

#include "viewkit/Popover.h"

#include <QHash>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;

namespace qv {

class OutputFormatterUtils;
class Tip;
class UserDefaults;

// The output-format options: paste as plain text by default, show the formatted output
// in previews, and which case and white-space formats run on plain-text pastes. Every
// control writes its setting at once and follows it when it changes elsewhere (the
// settings page and the quick menu's popover show the same settings). "pasteAsFiles"
// is kept but shown by no control. None of the controls disables another.
//
//   page->addWidget(new OutputFormatPreference);          // settings page, with its title
//   popover->setContent(std::make_unique<OutputFormatPreference>(false));
class OutputFormatPreference : public QWidget {
    Q_OBJECT
public:
    // showDesc: the options carry the section title "output_format_desc".
    explicit OutputFormatPreference(bool showDesc = true, QWidget *parent = nullptr);

    bool showsDescription() const { return showDesc_; }
    // The control bound to a flag ("plainMode", "upperCase", ...); null for
    // "pasteAsFiles" and unknown names.
    QAbstractButton *control(const QString &name) const { return controls_.value(name); }

private:
    QAbstractButton *addToggle(QBoxLayout *layout, const QString &titleKey, const QString &name);
    QAbstractButton *addCheckBox(QBoxLayout *layout, const QString &titleKey, const QString &name);
    void bind(QAbstractButton *button, const QString &name);
    void refresh(const QString &name);

    bool showDesc_;
    QHash<QString, QAbstractButton *> controls_;
};

// The quick menu's format-brush button: the "paintbrush" symbol, blue while any output
// format is switched on. A click opens (or closes) the output-format options in a
// popover above it. Its hint "tip_format_brush" shows after resting on it, and beside it
// while the quick menu's help is on.
class FormatBrushButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kPopoverWidth = 200;

    explicit FormatBrushButton(OutputFormatterUtils &formatters, QWidget *parent = nullptr);
    explicit FormatBrushButton(QWidget *parent = nullptr);
    ~FormatBrushButton() override;

    bool isOutputPreferencePresent() const;
    void setOutputPreferencePresent(bool present);
    // The quick menu's help mode.
    void setHelpShown(bool shown);
    // Whether the symbol is drawn in the accent blue now.
    bool isHighlighted() const { return highlighted_; }
    Popover *popover() const { return popover_; }
    // The hint shown while help is on (for views that present all their help hints).
    Tip *helpTip() const { return helpTip_; }

signals:
    void outputPreferencePresentChanged(bool present);

private:
    void updateIcon();

    OutputFormatterUtils &formatters_;
    bool highlighted_ = false;
    QPointer<Popover> popover_;
    Tip *helpTip_ = nullptr;
};

} // namespace qv
