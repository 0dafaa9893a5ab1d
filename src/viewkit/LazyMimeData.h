#pragma once

#include <QMimeData>
#include <QStringList>

namespace qv {

// Drag data whose formats are named when the drag starts and whose bytes are made only
// when a drop target asks for one format: a large copy costs nothing until it is dropped.
class LazyMimeData : public QMimeData {
public:
    QStringList formats() const override { return formats_; }
    bool hasFormat(const QString &mimeType) const override { return formats_.contains(mimeType); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;
    // The bytes of one of formats_, asked for by a drop.
    virtual QByteArray bytesFor(const QString &mimeType) const = 0;

    QStringList formats_;
};

} // namespace qv
