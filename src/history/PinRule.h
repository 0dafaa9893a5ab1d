#pragma once

#include "store/StoreError.h"

#include <QString>

#include <optional>

namespace qv {

class HistoryItem;
class CoreDataManager;

// No two items hold the same pin letter. The rule runs as a store validator on every
// save of an inserted or changed item: a clash rolls back only the pin change and
// reports the "keyUsed" error (code 1) with the save. The check asks the store for at
// most one other item with that pin; it never loads the history.
class PinRule {
public:
    PinRule() = delete;

    static constexpr const char *kDomain = "keyUsed";
    static constexpr int kCode = 1;

    // Nothing when the pin is empty or free, else the error.
    static std::optional<StoreError> validatePin(const HistoryItem &item, const QString &pin);
    // Registers the validator once per process (further calls do nothing).
    static void install();
};

// The history layer's hooks into the store: the pin rule and the refresh of an item's
// digest, title and transliteration after one of its contents got new bytes. The
// shell calls it once at start-up, before the store loads, and removes the refresh
// with removeHistoryModel() before `store` goes (the pin rule needs no store and stays).
void installHistoryModel(CoreDataManager &store);
void removeHistoryModel();

} // namespace qv
