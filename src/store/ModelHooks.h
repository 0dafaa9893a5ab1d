#pragma once

#include "store/ObjectId.h"
#include "store/StoreError.h"

#include <QReadWriteLock>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qv {

class ManagedObject;

// Rules and observers that the layers above add to the stored entities.
//
// Validators run for every inserted or changed object of their entity when its context
// saves, on the context's thread, before anything is written. A validator returns an
// error to refuse the object; an error that names an attribute in `key` rolls back only
// that attribute's change, any other error drops the object's changes. The rest of the
// save goes ahead and the errors are reported with it, so one bad change never blocks
// later saves. Example (the history layer's pin rule):
//   ModelHooks::shared().addValidator(EntityKind::HistoryItem, [](const ManagedObject &o)
//       -> std::optional<StoreError> { ... return StoreError{"keyUsed", 1, text, "pin"}; });
//
// Property observers run synchronously, on the context's thread, right after an
// attribute or relationship named `key` changed through a setter (both sides of a
// relationship are reported). They do not run for merges or refreshes.
//
// Both return a token for remove(), so tests can take their hooks away again.
class ModelHooks {
public:
    using Validator = std::function<std::optional<StoreError>(const ManagedObject &)>;
    using Observer = std::function<void(ManagedObject &object, const QString &key)>;

    static ModelHooks &shared();

    int addValidator(EntityKind entity, Validator validator);
    int addPropertyObserver(EntityKind entity, const QString &key, Observer observer);
    void remove(int token);

    std::vector<Validator> validators(EntityKind entity) const;
    std::vector<Observer> observers(EntityKind entity, const QString &key) const;
    bool hasObservers() const;

private:
    struct Entry {
        int token;
        EntityKind entity;
        QString key; // empty for validators
        Validator validator;
        Observer observer;
    };
    mutable QReadWriteLock lock_;
    std::vector<Entry> entries_;
    int nextToken_ = 1;
};

} // namespace qv
