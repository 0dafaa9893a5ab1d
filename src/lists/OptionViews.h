#pragma once

#include "history/SmartListOption.h"
#include "store/ObjectId.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qv {

struct ListsEnvironment;

// How a rule editor reaches the rule it edits: read gives the rule as stored now, write
// changes it and stores it back (the chosen kind and that kind's fields). Nothing is
// kept between calls, so no stored object outlives a call.
// Fixes a picker's width at `width`, or wider where one of its entries needs more, so
// that no entry ("regular expression") is cut.
void fixPickerWidth(QComboBox *picker, int width);

class RuleBinding {
public:
    virtual ~RuleBinding() = default;
    virtual SmartListOption read() const = 0;
    virtual void write(const std::function<void(SmartListOption &)> &change) = 0;
};

// A push button that flips a Boolean: its label states what the rule does now.
class RuleToggle : public QWidget {
    Q_OBJECT
public:
    RuleToggle(QString onKey, QString offKey, bool value, QWidget *parent = nullptr);
    bool value() const { return value_; }
    void setValue(bool value);
    QPushButton *button() const { return button_; }

signals:
    void toggled(bool value);

private:
    QString onKey_, offKey_;
    bool value_;
    QPushButton *button_;
};

// Keyword rule: match type (100 points), keyword, case toggle (off while the match type
// is a regular expression, keeping its value), include toggle.
class KeywordOptionView : public QWidget {
    Q_OBJECT
public:
    explicit KeywordOptionView(RuleBinding &rule, QWidget *parent = nullptr);
    QComboBox *typePicker() const { return type_; }
    QLineEdit *keywordField() const { return keyword_; }
    RuleToggle *caseToggle() const { return case_; }
    RuleToggle *includeToggle() const { return include_; }

private:
    QComboBox *type_;
    QLineEdit *keyword_;
    RuleToggle *case_;
    RuleToggle *include_;
};

// Media-type rule: is / is not, then the kind (link after rtf; "other" is unknown).
class MediaTypeOptionView : public QWidget {
    Q_OBJECT
public:
    explicit MediaTypeOptionView(RuleBinding &rule, QWidget *parent = nullptr);
    static const QList<MediaType> &menuOrder();
    RuleToggle *includeToggle() const { return include_; }
    QComboBox *typePicker() const { return type_; }

private:
    RuleToggle *include_;
    QComboBox *type_;
};

// A whole number typed (what is no number leaves it unchanged) or stepped by one,
// without bounds beyond a stored rule's 32 bits.
class NumberFilter : public QWidget {
    Q_OBJECT
public:
    NumberFilter(const QString &title, qint64 number, QWidget *parent = nullptr);
    QSpinBox *field() const { return field_; }

signals:
    void numberChanged(qint64 number);

private:
    QSpinBox *field_;
};

// Text-length rule: comparison (equal stands third), then the number.
class TextLengthOptionView : public QWidget {
    Q_OBJECT
public:
    explicit TextLengthOptionView(RuleBinding &rule, QWidget *parent = nullptr);
    static const QList<TextLengthCompare> &menuOrder();
    QComboBox *comparePicker() const { return compare_; }
    NumberFilter *numberFilter() const { return number_; }

private:
    QComboBox *compare_;
    NumberFilter *number_;
};

// Link rule: is / is not, "link".
class LinkOptionView : public QWidget {
    Q_OBJECT
public:
    explicit LinkOptionView(RuleBinding &rule, QWidget *parent = nullptr);
    RuleToggle *toggle() const { return toggle_; }

private:
    RuleToggle *toggle_;
};

// Remote-copy rule: copied on another device (true) or on this one (false).
class RemoteOptionView : public QWidget {
    Q_OBJECT
public:
    explicit RemoteOptionView(RuleBinding &rule, QWidget *parent = nullptr);
    QComboBox *picker() const { return picker_; }

private:
    QComboBox *picker_;
};

// Source-application rule: from / not from, then the application. Coming into view it
// reads the recorded applications, sorted by lower-cased name; a rule without an
// application takes the one the user worked in last when it is offered, else the first.
class SourceAppOptionView : public QWidget {
    Q_OBJECT
public:
    SourceAppOptionView(RuleBinding &rule, const ListsEnvironment &env, QWidget *parent = nullptr);
    const QStringList &applications() const { return applications_; }
    RuleToggle *includeToggle() const { return include_; }
    QComboBox *appPicker() const { return app_; }

private:
    void loadApplications(RuleBinding &rule, const ListsEnvironment &env);

    QStringList applications_;
    RuleToggle *include_;
    QComboBox *app_;
};

// List-membership rule: belongs / does not belong, then one of the collection lists
// (never "all", never a smart list). A rule without a list takes the first offered.
class GroupOptionView : public QWidget {
    Q_OBJECT
public:
    GroupOptionView(RuleBinding &rule, const ListsEnvironment &env, QWidget *parent = nullptr);
    const QList<ObjectId> &groups() const { return groups_; }
    int selection() const { return selection_; }
    RuleToggle *includeToggle() const { return include_; }
    QComboBox *groupPicker() const { return picker_; }
    QLabel *emptyLabel() const { return empty_; }

private:
    void loadGroups(RuleBinding &rule, const ListsEnvironment &env);
    void selectionChanged(RuleBinding &rule, const ListsEnvironment &env, int index);

    QList<ObjectId> groups_;
    int selection_ = 0;
    RuleToggle *include_;
    QComboBox *picker_ = nullptr;
    QLabel *empty_ = nullptr;
};

} // namespace qv
