#pragma once

#include "foundation/VisibleLists.h"

#include <QString>

#include <optional>

namespace qv {

// What the pinned window shows.
struct PinnedItemFilter {
    enum class Kind { lists, app, all, current };
    Kind kind = Kind::all;
    VisibleList list;  // for lists
    QString bundleId;  // for app

    static PinnedItemFilter all() { return {Kind::all, {}, {}}; }
    static PinnedItemFilter current() { return {Kind::current, {}, {}}; }
    static PinnedItemFilter app(const QString &bundleId) { return {Kind::app, {}, bundleId}; }
    static PinnedItemFilter lists(const VisibleList &l) { return {Kind::lists, l, {}}; }
};

// The scope of the pinned window's search.
struct PinnedScope {
    enum class Kind { lists, all };
    Kind kind = Kind::all;
    VisibleList list; // for lists

    static PinnedScope all() { return {Kind::all, {}}; }
    static PinnedScope lists(const VisibleList &l) { return {Kind::lists, l}; }
};

// The stored text forms of the pinned window's filter and scope. Stored values
// written by earlier versions render a list identifier as an optional value
// (Optional("<id>") or nil); that form is kept so that they keep working.
namespace PinnedForms {

QString renderListId(const std::optional<QString> &persistentId);

QString filterId(const PinnedItemFilter &filter);
// No value for a text that names no filter or a list that is not visible any more.
std::optional<PinnedItemFilter> filterFromId(const QString &id);

QString scopeId(const PinnedScope &scope);
// Prints its trace lines (stored forms and identifiers only) to the standard output.
std::optional<PinnedScope> generateScope(const QString &id);

} // namespace PinnedForms

} // namespace qv
