#pragma once

#include "settings/SettingsPages.h"

#include <QWidget>

class QComboBox;
class QPushButton;

namespace qv {

// The text-recognition controls: the revision (the engine generation: 1 Tesseract's
// older pattern-based engine where the language's data has it, 3 the neural one), the
// primary language among the installed ones, and, once the migrations service exists,
// the button that runs recognition again over the stored images. A stored value that
// is not offered leaves its picker without a selection and stays stored.
class OCRPreferences : public QWidget {
    Q_OBJECT
public:
    explicit OCRPreferences(const SettingsServices &services, QWidget *parent = nullptr);
    // How the revision picker names an engine: by what it is, its number beside.
    static QString revisionTitle(qint64 revision);

    QComboBox *revisionPicker() const { return revision_; }
    QComboBox *languagePicker() const { return language_; }
    // Null while the program has no re-index pass.
    QPushButton *reindexButton() const { return reindex_; }

private:
    QComboBox *revision_;
    QComboBox *language_;
    QPushButton *reindex_ = nullptr;
};

// The OCR page: an explanation and the controls above.
class OCRSettings : public QWidget {
    Q_OBJECT
public:
    explicit OCRSettings(const SettingsPageHost &host, QWidget *parent = nullptr);
    OCRPreferences *preferences() const { return preferences_; }

private:
    OCRPreferences *preferences_;
};

} // namespace qv
