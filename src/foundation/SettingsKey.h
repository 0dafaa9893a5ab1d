#pragma once

#include "foundation/SettingsEnums.h"
#include "foundation/UserDefaults.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>

namespace qv {

// How a value type is stored in the user defaults and read back.
template <class T, class Enable = void> struct SettingsTraits;

template <> struct SettingsTraits<bool> {
    static QVariant toStored(bool v) { return QVariant(v); }
    static std::optional<bool> fromStored(const QVariant &v)
    {
        bool ok = false;
        const bool b = variantToBool(v, &ok);
        return ok ? std::optional<bool>(b) : std::nullopt;
    }
};

template <> struct SettingsTraits<qint64> {
    static QVariant toStored(qint64 v) { return QVariant(v); }
    static std::optional<qint64> fromStored(const QVariant &v)
    {
        bool ok = false;
        const qint64 n = variantToInteger(v, &ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
};

template <> struct SettingsTraits<QString> {
    static QVariant toStored(const QString &v) { return QVariant(v); }
    static std::optional<QString> fromStored(const QVariant &v)
    {
        if (v.typeId() == QMetaType::QString)
            return v.toString();
        return std::nullopt;
    }
};

// A list of texts. The settings file gives a one-element list back as a plain
// string and an empty list as an invalid value; both are read as lists.
// Elements that are not texts are dropped one by one, never the whole list.
template <> struct SettingsTraits<QStringList> {
    static QVariant toStored(const QStringList &v) { return QVariant(v); }
    static std::optional<QStringList> fromStored(const QVariant &v);
};

template <class E> struct SettingsTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
    static QVariant toStored(E v) { return QVariant(rawValue(v)); }
    static std::optional<E> fromStored(const QVariant &v)
    {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        return fromRawValue<E>(v.toString());
    }
};

// A typed settings key: a stored name, a type and a default. The default enters the
// user defaults' registration domain the first time any code touches the key, once
// per process, so that plain reads by name see it from then on.
template <class T> class SettingsKey {
public:
    SettingsKey(const char *name, T defaultValue) : name_(QString::fromLatin1(name)), default_(std::move(defaultValue)) {}
    SettingsKey(const SettingsKey &) = delete;
    SettingsKey &operator=(const SettingsKey &) = delete;

    const QString &name() const
    {
        touch();
        return name_;
    }
    const T &defaultValue() const
    {
        touch();
        return default_;
    }

    T value() const { return value(UserDefaults::standard()); }
    T value(const UserDefaults &defaults) const
    {
        touch(defaults);
        const QVariant stored = defaults.object(name_);
        if (stored.isValid())
            if (auto v = SettingsTraits<T>::fromStored(stored))
                return *v;
        return default_;
    }

    void set(const T &v) const { set(UserDefaults::standard(), v); }
    void set(UserDefaults &defaults, const T &v) const
    {
        touch(defaults);
        defaults.set(name_, SettingsTraits<T>::toStored(v));
    }

    // Calls f with the new value whenever the stored name changes; the connection
    // lives as long as context.
    QMetaObject::Connection observe(QObject *context, std::function<void(const T &)> f) const
    {
        UserDefaults &d = UserDefaults::standard();
        touch(d);
        return QObject::connect(&d, &UserDefaults::changed, context, [this, f = std::move(f)](const QString &n) {
            if (n == name_)
                f(value());
        });
    }

    // Registers the default in the given store's registration domain (once per store
    // instance for the standard one; tests may point the standard store elsewhere).
    void touch() const { touch(UserDefaults::standard()); }
    void touch(const UserDefaults &defaults) const
    {
        QStringList newlyVisible;
        {
            std::lock_guard lock(mutex_);
            if (registeredIn_ == defaults.serial())
                return;
            registeredIn_ = defaults.serial();
            newlyVisible = const_cast<UserDefaults &>(defaults).registerDefaultsQuietly(
                {{name_, SettingsTraits<T>::toStored(default_)}});
        }
        // Signalled outside the lock: a listener may read this key or touch others.
        for (const QString &n : newlyVisible)
            emit const_cast<UserDefaults &>(defaults).changed(n);
    }

private:
    QString name_;
    T default_;
    mutable std::mutex mutex_;
    mutable quint64 registeredIn_ = 0;
};

} // namespace qv
