#pragma once

#include <QObject>
#include <QStringList>

namespace qv {

// Whether the preview shows expanded text passed through the output formats
// ("outputPreview", default off) and which formats are on: the text formatters whose
// Boolean setting of the same name is true, in the order the paste applies them.
// Follows changes of those settings and announces them.
class OutputPreviewSettings : public QObject {
    Q_OBJECT
public:
    explicit OutputPreviewSettings(QObject *parent = nullptr);

    static bool outputPreview();
    static QStringList enabledFormatters();
    // The formatter names in application order.
    static const QStringList &formatterNames();

signals:
    void changed();
};

} // namespace qv
