#pragma once

#include <QObject>

#include <memory>
#include <utility>

class QAbstractScrollArea;
class QFormLayout;
class QWidget;

namespace qv {

// The view operations the windows are written with once. Qt here has a single
// release, so each is the newer behaviour of the design.
class ViewCompat {
public:
    ViewCompat() = delete;

    // A form of labelled rows: labels leading, fields filling the rest.
    static void groupedFormStyleCompat(QFormLayout &form);
    // A form in two columns: labels right-aligned against their fields.
    static void columnsFormStyleCompat(QFormLayout &form);
    // The widget's text in bold.
    static void boldCompat(QWidget &widget);
    // Scroll bars as needed (visible) or never.
    static void scrollIndicatorsCompat(QAbstractScrollArea &area, bool visible);

    // Calls action(old, new) for each later change of a value that sender announces
    // with signal(new value), never for the value it starts with; changes that
    // repeat the value call nothing. The connection lives as long as context.
    template <class Sender, class Value, class Action>
    static QMetaObject::Connection onChangeCompat(Sender *sender, void (Sender::*signal)(Value), Value initial,
                                                  QObject *context, Action action)
    {
        using Plain = std::decay_t<Value>;
        auto last = std::make_shared<Plain>(std::move(initial));
        return QObject::connect(sender, signal, context, [last, action](Value now) {
            if (now == *last)
                return;
            Plain old = std::exchange(*last, Plain(now));
            action(old, *last);
        });
    }

    // The same for a value read through `value()` whenever sender emits signal (with
    // whatever arguments): a stored setting behind a store's change signal, a window's
    // active state behind the focus signal. The value read now is the one it starts with.
    template <class Sender, class Signal, class Getter, class Action>
    static QMetaObject::Connection onChangeCompat(Sender *sender, Signal signal, Getter value, QObject *context,
                                                  Action action)
    {
        using Plain = std::decay_t<decltype(value())>;
        auto last = std::make_shared<Plain>(value());
        return QObject::connect(sender, signal, context, [last, value, action] {
            Plain now = value();
            if (now == *last)
                return;
            Plain old = std::exchange(*last, std::move(now));
            action(old, *last);
        });
    }
};

} // namespace qv
