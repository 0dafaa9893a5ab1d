#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace qv {

// One toast: what kind of mark it shows, its texts and how long it stays.
struct ToastConfig {
    enum class Kind { complete, error, systemImage, image, loading, regular };

    struct Type {
        Kind kind = Kind::regular;
        QColor color;      // of the mark (complete, error, systemImage, image)
        QString imageName; // a symbol name (systemImage, image)

        static Type complete(const QColor &c) { return {Kind::complete, c, {}}; }
        static Type error(const QColor &c) { return {Kind::error, c, {}}; }
        static Type systemImage(const QString &name, const QColor &c) { return {Kind::systemImage, c, name}; }
        static Type image(const QString &name, const QColor &c) { return {Kind::image, c, name}; }
        static Type loading() { return {Kind::loading, {}, {}}; }
        static Type regular() { return {Kind::regular, {}, {}}; }

        bool operator==(const Type &) const = default;
    };

    Type type;
    QString title;
    std::optional<QString> subTitle;
    double duration = 2.0; // seconds

    bool operator==(const ToastConfig &) const = default;
};

} // namespace qv
