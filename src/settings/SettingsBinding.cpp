/*
 * Ties controls to stored settings in both directions. Each bind function shows the value through
 * a refresh closure, writes through the control's signal, and hands the same closure to
 * followSetting(), which runs it when a change notice carries the setting's name. The refresh
 * blocks the control's signals, so a shown value is not written back. The closures refer to the
 * UserDefaults object, which must outlive the controls.
 */
#include "settings/SettingsBinding.h"

#include "settings/SettingsForm.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

namespace qv {

namespace {

template <class T, class Convert> Bound<T> viewBound(const QString &name, T fallback, UserDefaults &d, Convert convert)
{
    return Bound<T>{name,
                    [name, fallback, &d, convert] {
                        const QVariant v = d.object(name);
                        if (!v.isValid())
                            return fallback;
                        // Starts false, so a converter has to report success. A missing value and
                        // one that cannot be converted both give the fallback, and neither is
                        // overwritten.
                        bool ok = false;
                        const T t = convert(v, &ok);
                        return ok ? t : fallback;
                    },
                    [name, &d](const T &v) { d.set(name, QVariant::fromValue(v)); }};
}

} // namespace

Bound<bool> viewBoundFlag(const QString &name, bool fallback, UserDefaults &d)
{
    return viewBound<bool>(name, fallback, d, variantToBool);
}

Bound<double> viewBoundReal(const QString &name, double fallback, UserDefaults &d)
{
    return viewBound<double>(name, fallback, d, variantToDouble);
}

Bound<QString> viewBoundText(const QString &name, const QString &fallback, UserDefaults &d)
{
    // Only a stored string counts: a number 5 would turn into "5", but ok is false and the
    // fallback is returned.
    return viewBound<QString>(name, fallback, d, [](const QVariant &v, bool *ok) {
        *ok = v.typeId() == QMetaType::QString;
        return v.toString();
    });
}

void followSetting(UserDefaults &d, const QString &name, QObject *context, std::function<void()> refresh)
{
    // The context ends the connection when it is destroyed, so a refresh that captures a control
    // must use that control, or an object that dies no later, as context.
    QObject::connect(&d, &UserDefaults::changed, context, [name, refresh = std::move(refresh)](const QString &changed) {
        if (changed == name)
            refresh();
    });
}

void bindButton(QAbstractButton *button, const Bound<bool> &setting, UserDefaults &d)
{
    // Must come before the refresh, as setChecked() does nothing on a button that is not
    // checkable.
    button->setCheckable(true);
    auto refresh = [button, read = setting.read] {
        const QSignalBlocker block(button);
        button->setChecked(read());
    };
    refresh();
    // Every change of the box is the user's: a click, a key, or an assistive tool's toggle
    // action (which never clicks). Showing or refreshing it writes nothing, as the refresh
    // blocks the box's signals.
    QObject::connect(button, &QAbstractButton::toggled, button, [write = setting.write](bool on) { write(on); });
    followSetting(d, setting.name, button, refresh);
}

QCheckBox *boundToggle(const Bound<bool> &setting, UserDefaults &d)
{
    auto *box = new QCheckBox;
    box->setObjectName(setting.name);
    bindButton(box, setting, d);
    return box;
}

QCheckBox *addToggle(FormSection *section, const char *labelKey, const Bound<bool> &setting, UserDefaults &d)
{
    QCheckBox *box = boundToggle(setting, d);
    section->addRow(settingsText(labelKey), box);
    return box;
}

void bindCombo(QComboBox *box, const QList<QPair<QString, QVariant>> &entries, const Bound<QVariant> &setting,
               UserDefaults &d)
{
    {
        // Adding the first item to an empty box selects it; the block keeps that passing selection
        // from listeners until the refresh picks the stored one.
        const QSignalBlocker block(box);
        for (const auto &[label, value] : entries)
            box->addItem(label, value);
    }
    auto refresh = [box, read = setting.read] {
        const QSignalBlocker block(box);
        const QVariant v = read();
        // Stays -1 when no entry equals the value, which clears the selection. With equal values
        // the first entry wins.
        int index = -1;
        for (int i = 0; i < box->count(); ++i)
            if (box->itemData(i) == v) {
                index = i;
                break;
            }
        box->setCurrentIndex(index);
    };
    refresh();
    // activated comes only from the user's choice, not from setCurrentIndex().
    QObject::connect(box, &QComboBox::activated, box, [box, write = setting.write](int index) {
        if (index >= 0)
            write(box->itemData(index));
    });
    followSetting(d, setting.name, box, refresh);
}

void bindSpin(QSpinBox *spin, const Bound<qint64> &setting, UserDefaults &d)
{
    auto refresh = [spin, read = setting.read] {
        const QSignalBlocker block(spin);
        // Clamped as qint64 before narrowing: 3000000000 cast first would become negative and land
        // on the minimum instead of the maximum. The stored value stays as it is.
        spin->setValue(int(std::clamp<qint64>(read(), spin->minimum(), spin->maximum())));
    };
    refresh();
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [write = setting.write](int v) { write(v); });
    followSetting(d, setting.name, spin, refresh);
}

void bindSlider(QSlider *slider, double step, const Bound<double> &setting, UserDefaults &d)
{
    auto refresh = [slider, step, read = setting.read] {
        const QSignalBlocker block(slider);
        // Rounds, since 0.3 / 0.1 comes out just below 3 and a plain cast would give position 2.
        // The step must not be zero.
        slider->setValue(int(std::lround(read() / step)));
    };
    refresh();
    QObject::connect(slider, &QSlider::valueChanged, slider, [step, write = setting.write](int v) { write(v * step); });
    followSetting(d, setting.name, slider, refresh);
}

} // namespace qv
