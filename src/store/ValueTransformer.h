#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace qv {

// Turns a value of a transformable attribute (HistoryItem.customData) into bytes for
// the store and back. Implementations must be safe to call from any thread and must
// treat stored bytes as untrusted: a decode that fails gives an invalid QVariant.
class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;
    virtual QByteArray transformedValue(const QVariant &value) const = 0;
    virtual QVariant reverseTransformedValue(const QByteArray &bytes) const = 0;
};

// Process-wide table of value transformers by name, guarded by a lock.
//
// Use: the layer that owns a value type registers its transformer once, e.g.
//   ValueTransformerRegistry::registerOnce("FCPCustomDataTransformer",
//       [] { return std::make_unique<FCPCustomDataTransformer>(); },
//       "[FCPCustomDataTransformer] Registered successfully");
// registerOnce makes and installs the transformer and prints the line only the first
// time for a name; later calls do nothing and return false.
// The store calls the start-up registration hook (setStartupRegistration) before it
// builds its container, so a transformer registered there is in place before anything
// is read.
class ValueTransformerRegistry {
public:
    static bool registerOnce(const QString &name, const std::function<std::unique_ptr<ValueTransformer>()> &make,
                             const QString &firstTimeLine = {});
    static std::shared_ptr<const ValueTransformer> transformer(const QString &name);
    // Test support: forgets every registration.
    static void resetForTesting();

    // A function the container runs before it is built (the plug-in layer's
    // registration); empty by default.
    static void setStartupRegistration(std::function<void()> fn);
    static void runStartupRegistration();
};

// The transformer name of HistoryItem.customData.
inline constexpr const char kFCPCustomDataTransformerName[] = "FCPCustomDataTransformer";

} // namespace qv
