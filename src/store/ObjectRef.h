#pragma once

#include "store/ManagedObject.h"

#include <utility>

namespace qv {

// Keeps one object of a context alive across event-loop turns (or perform blocks): while
// any ObjectRef holds it, the context keeps it registered, so the pointer stays valid and
// fetching its row gives the same object. Without one, a saved, unchanged object may be
// released at the end of the turn (see ManagedObjectContext).
//
// Use the object only on the context's thread. The holder itself may be kept on the
// thread that waits for a background block (performAndWait's result) and let go there;
// reach the object through it in the context's next block. Prefer an ObjectId where
// the object is needed again only now and then: an id costs nothing to keep, and
// existingObject() finds the object again. A held object that is deleted stays readable
// (isDeleted(), no context); one whose context was reset or destroyed lives on, detached,
// until its last ObjectRef goes.
//
// It converts to and from T * as QPointer does, so a holder reads like a pointer:
//
//   ObjectRef<HistoryItem> shown = item;   // across turns
//   if (shown && !shown->isDeleted()) label->setText(shown->title());
template <class T> class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(T *object) : object_(object) { ManagedObject::retainHolder(object_); }
    ObjectRef(const ObjectRef &other) : object_(other.object_) { ManagedObject::retainHolder(object_); }
    ObjectRef(ObjectRef &&other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~ObjectRef() { ManagedObject::releaseHolder(object_); }

    ObjectRef &operator=(ObjectRef other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    void reset(T *object = nullptr) { *this = ObjectRef(object); }

    T *get() const { return object_; }
    T *operator->() const { return object_; }
    T &operator*() const { return *object_; }
    operator T *() const { return object_; }

private:
    T *object_ = nullptr;
};

} // namespace qv
