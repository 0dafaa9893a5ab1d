#pragma once

#include "store/ObjectId.h"

#include <QWidget>

#include <functional>

class QLineEdit;

namespace qv {

class CoreDataManager;

// The alias editor of one item: one field, 300 points wide, showing the item's alias.
// Every edit is stored on the item exactly as typed (an emptied field stores the empty
// text) and saved with "view-context-save" at once. Return and Escape close the editor
// (ask its presenter through `dismissed`); there is no confirm or cancel: everything
// typed is already stored, so nothing is lost however the editor closes (a click
// outside it too). The item is held by identifier.
class EditAliasView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;

    EditAliasView(CoreDataManager &store, const ObjectId &item, QWidget *parent = nullptr);
    // As above; `done` runs when the editor is to close (Return or Escape).
    EditAliasView(CoreDataManager &store, const ObjectId &item, std::function<void()> done, QWidget *parent = nullptr);

    ObjectId item() const { return item_; }
    QLineEdit *field() const { return field_; }
    // The alias as stored ("" without one).
    QString aliasText() const;
    void saveAlias(const QString &text);

signals:
    // Return or Escape: the presenter closes the editor.
    void dismissed();
    // An edit was stored.
    void aliasSaved();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    CoreDataManager &store_;
    ObjectId item_;
    QLineEdit *field_;
};

} // namespace qv
