#pragma once

#include "store/ObjectId.h"

#include <QWidget>

#include <functional>

class QLineEdit;

namespace qv {

class CoreDataManager;

// The alias editor of one item: a field holding its alias. Return stores the text as the
// item's alias (an empty text removes it) and saves ("view-context-save"); Escape leaves
// it as it was. Either way `done` is called. The item is held by identifier.
class EditAliasView : public QWidget {
    Q_OBJECT
public:
    EditAliasView(CoreDataManager &store, const ObjectId &item, std::function<void()> done, QWidget *parent = nullptr);
    QLineEdit *field() const { return field_; }
    // Stores the field's text; false when the item is gone.
    bool commit();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    CoreDataManager &store_;
    ObjectId item_;
    std::function<void()> done_;
    QLineEdit *field_;
};

} // namespace qv
