/*
 * Builds the text-recognition controls and the page around them. OCRPreferences fills its two
 * pickers from functions in SettingsServices, binds them to the stored revision and language, and
 * adds a re-index button if that service is there. OCRSettings puts a description above these
 * controls in a scrolling form.
 */
#include "settings/OCRSettings.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "settings/SettingsBinding.h"
#include "settings/SettingsForm.h"
#include "viewkit/ViewCompat.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

// Revisions 1 and 3 have texts of their own. Any other number, such as 2, shares one text and is
// told apart by the number put into it.
QString OCRPreferences::revisionTitle(qint64 revision)
{
    // The engines by what they are; the number stays beside the name, as it is stored.
    switch (revision) {
    case 1:
        return settingsText("preferences_ocr_revision_legacy").arg(revision);
    case 3:
        return settingsText("preferences_ocr_revision_neural").arg(revision);
    default:
        return settingsText("preferences_ocr_revision_other").arg(revision);
    }
}

OCRPreferences::OCRPreferences(const SettingsServices &services, QWidget *parent) : QWidget(parent)
{
    // Without a store in the services, the controls work on the standard one.
    UserDefaults &d = services.defaults ? *services.defaults : UserDefaults::standard();
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    ViewCompat::groupedFormStyleCompat(*form);

    // The revisions the primary language can get, asked each time the page is built.
    const QString language = Defaults::ocrPrimaryLanguage.value(d);
    // The service function may be unset; the picker then has no entries.
    QList<qint64> revisions = services.recognitionRevisions ? services.recognitionRevisions(language) : QList<qint64>{};
    // The picker lists the revisions in ascending order, whatever order the service returns.
    std::sort(revisions.begin(), revisions.end());
    QList<QPair<QString, QVariant>> revisionEntries;
    for (qint64 r : revisions)
        revisionEntries.append({revisionTitle(r), r});
    revision_ = new QComboBox;
    revision_->setObjectName(QStringLiteral("ocrRevision"));
    revision_->setToolTip(settingsText("preferences_ocr_revision_help"));
    bindCombo(revision_, revisionEntries, asVariant(bound(Defaults::ocrRevision, d)), d);
    form->addRow(settingsText("preferences_ocr_revision"), revision_);

    // The installed languages, shown as their identifiers.
    QList<QPair<QString, QVariant>> languageEntries;
    for (const QString &tag : services.recognitionLanguages ? services.recognitionLanguages() : QStringList())
        languageEntries.append({tag, tag});
    language_ = new QComboBox;
    language_->setObjectName(QStringLiteral("ocrPrimaryLanguage"));
    bindCombo(language_, languageEntries, asVariant(bound(Defaults::ocrPrimaryLanguage, d)), d);
    form->addRow(settingsText("preferences_ocr_primary_language"), language_);

    // Without the service no button is made and reindex_ stays null, so callers of reindexButton()
    // must test it.
    if (services.reindexOCR) {
        reindex_ = new QPushButton(settingsText("preferences_ocr_reindex"));
        reindex_->setObjectName(QStringLiteral("reindex"));
        // The function is copied into the lambda, so a click does not reach back into services.
        // The window is looked up at the click, because during construction this widget may not be
        // in its final window yet.
        connect(reindex_, &QPushButton::clicked, this, [this, f = services.reindexOCR] { f(window()->frameGeometry()); });
        form->addRow(QString(), reindex_);
    }
}

OCRSettings::OCRSettings(const SettingsPageHost &host, QWidget *parent) : QWidget(parent)
{
    SettingsForm *form = addScrollingForm(this);
    form->addWidget(secondaryLabel(settingsText("ocr_desc")));
    preferences_ = new OCRPreferences(host.services);
    form->addSection()->addRow(preferences_);
    form->addStretch();
}

} // namespace qv
