#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QImage>

namespace qv {

class CopyStack;

// The copy stack's display list as a model for its list view: one row per copy, the used
// ones first. A row shows the copy's title (plain text, never markup) and, for an image,
// its stored thumbnail. Dragging rows offers each copy's own formats and, last, the drag
// payload that names the row under the copy stack's private type.
class CopyStackListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the copy's object URI (text)
        UsedRole,                  // already pasted
        ThumbnailRole,             // QImage, null when the copy has no image
    };
    // The MIME type of the drag payload (the pastestack type as an X11 target).
    static QString payloadMimeType();

    explicit CopyStackListModel(CopyStack &stack, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    CopyStack &stack() const { return stack_; }

private:
    CopyStack &stack_;
    mutable QHash<QString, QImage> thumbnails_;
};

} // namespace qv
