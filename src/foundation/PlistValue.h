#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace qv {

// One value of a property list, as read from or written to a binary property list.
// Arrays and dictionaries are shared and immutable once built, so a value that is
// referenced from several places (a property list may share objects) is held once
// and copies are cheap.
class PlistValue {
public:
    enum class Type { Null, Bool, Integer, Real, Date, Data, String, Uid, Array, Dict };

    using Array = std::vector<PlistValue>;
    using Dict = std::map<QString, PlistValue>;

    // A reference into the object table of a keyed archive.
    struct Uid {
        quint64 index = 0;
        bool operator==(const Uid &) const = default;
    };
    // Seconds since 2001-01-01 00:00:00 UTC, as property lists store dates.
    struct Date {
        double secondsSince2001 = 0;
        bool operator==(const Date &) const = default;
    };

    PlistValue() = default;
    PlistValue(bool b) : v_(b) {}
    PlistValue(int i) : v_(qint64(i)) {}
    PlistValue(qint64 i) : v_(i) {}
    PlistValue(double d) : v_(d) {}
    PlistValue(Date d) : v_(d) {}
    PlistValue(const QByteArray &data) : v_(data) {}
    PlistValue(const QString &s) : v_(s) {}
    PlistValue(const char *utf8) : v_(QString::fromUtf8(utf8)) {}
    PlistValue(Uid u) : v_(u) {}
    PlistValue(Array a) : v_(std::make_shared<const Array>(std::move(a))) {}
    PlistValue(Dict d) : v_(std::make_shared<const Dict>(std::move(d))) {}

    Type type() const { return Type(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isUid() const { return type() == Type::Uid; }
    bool isArray() const { return type() == Type::Array; }
    bool isDict() const { return type() == Type::Dict; }

    // Typed reads; a value of another type gives the empty value of the asked type.
    bool toBool() const { return isBool() ? std::get<bool>(v_) : false; }
    qint64 toInteger() const { return isInteger() ? std::get<qint64>(v_) : 0; }
    double toReal() const { return isReal() ? std::get<double>(v_) : 0; }
    Date toDate() const { return type() == Type::Date ? std::get<Date>(v_) : Date{}; }
    QString toString() const { return isString() ? std::get<QString>(v_) : QString(); }
    QByteArray toData() const { return isData() ? std::get<QByteArray>(v_) : QByteArray(); }
    Uid toUid() const { return isUid() ? std::get<Uid>(v_) : Uid{}; }
    const Array &toArray() const;
    const Dict &toDict() const;

    // The entry under key of a dictionary, or nullptr when this is no dictionary or
    // has no such key.
    const PlistValue *find(const QString &key) const;
    bool contains(const QString &key) const { return find(key) != nullptr; }

    // Deep comparison of content (shared parts compare by value).
    bool operator==(const PlistValue &other) const;

private:
    std::variant<std::monostate, bool, qint64, double, Date, QByteArray, QString, Uid,
                 std::shared_ptr<const Array>, std::shared_ptr<const Dict>>
        v_;
};

} // namespace qv
