#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace qv {

// A list as the layers below the store see it: its identifier and an opaque handle
// that the history layer attaches so that it can find its own object again.
struct VisibleList {
    std::optional<QString> persistentId;
    QVariant handle;
};

// The lists that are neither ignore lists nor soft-deleted, in the store's fixed
// order. The store lies above this layer, so the history layer registers the
// provider at start-up; until it does, there are no visible lists.
class VisibleLists {
public:
    using Provider = std::function<QList<VisibleList>()>;

    static void setProvider(Provider provider);
    static QList<VisibleList> fetch();
};

} // namespace qv
