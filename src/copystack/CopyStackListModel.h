#pragma once

#include "quickmenu/HistoryCardData.h"

#include <QAbstractListModel>
#include <QHash>

namespace qv {

class CopyStack;

// The copy stack's display list as a model for its list view: one row per copy, the used
// ones first. A row carries what the quick menu's card shows of the copy (read from the
// copy once, again when it is edited). Dragging rows offers each copy's own formats, their
// bytes taken from the copy only when a drop asks for them, and last the drag payload
// that names the row under the copy stack's private type.
class CopyStackListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the copy (ObjectId)
        UsedRole,                  // already pasted
        CardRole,                  // HistoryCardData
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
    mutable QHash<QString, HistoryCardData> cards_;
};

} // namespace qv
