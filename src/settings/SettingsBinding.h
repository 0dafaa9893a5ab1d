#pragma once

#include "foundation/SettingsKey.h"
#include "foundation/UserDefaults.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QObject;
class QSlider;
class QSpinBox;

namespace qv {

class FormSection;

// One stored setting as a control sees it: its stored name (for change notices), how
// to read it and how to write it. A control bound to it shows the value, writes each
// change the user makes at once (never when it is only shown or refreshed), and
// follows the value when anyone else writes it.
template <class T> struct Bound {
    QString name;
    std::function<T()> read;
    std::function<void(const T &)> write;
};

// A typed key of the key table.
template <class T> Bound<T> bound(const SettingsKey<T> &key, UserDefaults &d)
{
    return Bound<T>{key.name(), [&key, &d] { return key.value(d); }, [&key, &d](const T &v) { key.set(d, v); }};
}

// A setting the view declares itself with its own default, read as a stored value,
// else a default some other part registered, else the view's own default.
Bound<bool> viewBoundFlag(const QString &name, bool fallback, UserDefaults &d);
Bound<double> viewBoundReal(const QString &name, double fallback, UserDefaults &d);
Bound<QString> viewBoundText(const QString &name, const QString &fallback, UserDefaults &d);

// Calls refresh whenever the setting's stored name changes; lives as long as context.
void followSetting(UserDefaults &d, const QString &name, QObject *context, std::function<void()> refresh);

void bindButton(QAbstractButton *button, const Bound<bool> &setting, UserDefaults &d);
// A check box bound to the setting, named after it; and such a box added to a section
// as a row labelled with the text of a localisation key.
QCheckBox *boundToggle(const Bound<bool> &setting, UserDefaults &d);
QCheckBox *addToggle(FormSection *section, const char *labelKey, const Bound<bool> &setting, UserDefaults &d);
// The entries are (label, value); a stored value that is none of them leaves the box
// without a selection.
void bindCombo(QComboBox *box, const QList<QPair<QString, QVariant>> &entries, const Bound<QVariant> &setting,
               UserDefaults &d);
void bindSpin(QSpinBox *spin, const Bound<qint64> &setting, UserDefaults &d);
// The slider's integer positions are value / step.
void bindSlider(QSlider *slider, double step, const Bound<double> &setting, UserDefaults &d);

// A typed key seen as a QVariant (for combo boxes).
template <class T> Bound<QVariant> asVariant(const Bound<T> &b)
{
    return Bound<QVariant>{b.name, [r = b.read] { return QVariant::fromValue(r()); },
                           [w = b.write](const QVariant &v) { w(v.value<T>()); }};
}

} // namespace qv
