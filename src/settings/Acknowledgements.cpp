/*
 * Lists the free software components with their licences and shows the installed licence text of
 * the chosen one. A fixed table supplies the rows; choosing a row starts a search of the system's
 * documentation folders, and the text found, or a note that there is none, goes into the lower
 * pane. Row numbers in the view serve as indexes into the table, so both must keep the same order.
 */
#include "settings/Acknowledgements.h"

#include "platform/RegularFile.h"
#include "settings/SettingsForm.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qv {

const QList<Acknowledgement> &Acknowledgements::all()
{
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid. A new entry also needs a localised text under the key in its second
    // field.
    static const QList<Acknowledgement> components{
        {QStringLiteral("Qt"), QStringLiteral("acknowledgements_qt"), QStringLiteral("LGPL-3.0"),
         {QStringLiteral("libqt6core6"), QStringLiteral("libqt6gui6")}},
        {QStringLiteral("SQLite"), QStringLiteral("acknowledgements_sqlite"), QStringLiteral("Public domain"),
         {QStringLiteral("libsqlite3-0")}},
        {QStringLiteral("ICU"), QStringLiteral("acknowledgements_icu"), QStringLiteral("Unicode-3.0"), {QStringLiteral("libicu")}},
        {QStringLiteral("Tesseract OCR"), QStringLiteral("acknowledgements_tesseract"), QStringLiteral("Apache-2.0"),
         {QStringLiteral("libtesseract")}},
        {QStringLiteral("Leptonica"), QStringLiteral("acknowledgements_leptonica"), QStringLiteral("BSD-2-Clause"),
         {QStringLiteral("liblept")}},
        {QStringLiteral("libxml2"), QStringLiteral("acknowledgements_libxml2"), QStringLiteral("MIT"), {QStringLiteral("libxml2")}},
        {QStringLiteral("cmark-gfm"), QStringLiteral("acknowledgements_cmark"), QStringLiteral("BSD-2-Clause"),
         {QStringLiteral("libcmark-gfm0")}},
        {QStringLiteral("GNU Source-highlight"), QStringLiteral("acknowledgements_source_highlight"), QStringLiteral("GPL-3.0"),
         {QStringLiteral("libsource-highlight")}},
        {QStringLiteral("Poppler"), QStringLiteral("acknowledgements_poppler"), QStringLiteral("GPL-2.0"),
         {QStringLiteral("libpoppler-qt6")}},
        {QStringLiteral("libsodium"), QStringLiteral("acknowledgements_libsodium"), QStringLiteral("ISC"),
         {QStringLiteral("libsodium")}},
        {QStringLiteral("libarchive"), QStringLiteral("acknowledgements_libarchive"), QStringLiteral("BSD-2-Clause"),
         {QStringLiteral("libarchive1")}},
        {QStringLiteral("xkbcommon"), QStringLiteral("acknowledgements_xkbcommon"), QStringLiteral("MIT"),
         {QStringLiteral("libxkbcommon0")}},
        {QStringLiteral("AT-SPI"), QStringLiteral("acknowledgements_atspi"), QStringLiteral("LGPL-2.1"),
         {QStringLiteral("libatspi2.0-0")}},
        {QStringLiteral("Breeze icons"), QStringLiteral("acknowledgements_breeze"), QStringLiteral("LGPL-3.0"),
         {QStringLiteral("breeze-icon-theme")}},
        {QStringLiteral("freedesktop sound theme"), QStringLiteral("acknowledgements_sounds"), QStringLiteral("GPL-2.0 / CC-BY-SA"),
         {QStringLiteral("sound-theme-freedesktop")}},
        {QStringLiteral("Unicode Character Database"), QStringLiteral("acknowledgements_unicode"), QStringLiteral("Unicode-3.0"),
         {QStringLiteral("unicode-data")}},
    };
    return components;
}

QString Acknowledgements::licenceText(const Acknowledgement &component, const QString &docRoot)
{
    const QDir root(docRoot);
    for (const QString &prefix : component.docPrefixes) {
        // Package folders carry the library's version in their names (libicu72).
        QStringList folders = root.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        // A pattern can match several folders: libqt6core6* takes in both libqt6core6 and
        // libqt6core6t64, and the shorter name sorts first. A folder without a readable file is
        // passed over.
        for (const QString &folder : folders) {
            if (const std::optional<QByteArray> bytes =
                    RegularFile::read(root.filePath(folder + QStringLiteral("/copyright")), kMaxLicenceBytes))
                return QString::fromUtf8(*bytes);
        }
    }
    return {};
}

AcknowledgementsView::AcknowledgementsView(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(settingsText("acknowledgements"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 520);
    auto *v = new QVBoxLayout(this);
    QLabel *intro = secondaryLabel(settingsText("acknowledgements_intro"), this);
    v->addWidget(intro);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("components"));
    list_->setRootIsDecorated(false);
    list_->setColumnCount(3);
    list_->setHeaderLabels({settingsText("acknowledgements_component"), settingsText("acknowledgements_used_for"),
                            settingsText("acknowledgements_licence")});
    // Added in the table's order and left unsorted, which showComponent depends on.
    for (const Acknowledgement &a : Acknowledgements::all())
        new QTreeWidgetItem(list_, {a.name, settingsText(a.usedForKey.toLatin1().constData()), a.licence});
    list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    v->addWidget(list_, 2);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("licenceText"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono(QStringLiteral("monospace"));
    // If no family of that name is installed, the hint still asks for a fixed-width font.
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(font().pointSizeF() * 0.9);
    text_->setFont(mono);
    v->addWidget(text_, 3);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(settingsText("close"));
    // The Close button has the reject role; reject() closes the dialog, which then deletes itself.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);

    // With no current item the index is -1, which showComponent ignores.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { showComponent(list_->indexOfTopLevelItem(list_->currentItem())); });
    // Comes after the connection and after text_ exists, because this first change of row is what
    // fills the licence pane.
    list_->setCurrentItem(list_->topLevelItem(0));
}

void AcknowledgementsView::showComponent(int row)
{
    const QList<Acknowledgement> &all = Acknowledgements::all();
    if (row < 0 || row >= all.size())
        return;
    // When the call does not come from the list, the selection is moved first. That fires
    // currentItemChanged, which calls this method again; the inner call finds the row already
    // current and goes no deeper. The text is then loaded in both calls, with the same result.
    if (list_->currentItem() != list_->topLevelItem(row))
        list_->setCurrentItem(list_->topLevelItem(row));
    const QString text = Acknowledgements::licenceText(all[row]);
    // An empty text, whether no file was found or the file itself is empty, gives the message with
    // the short licence name instead.
    text_->setPlainText(text.isEmpty() ? settingsText("acknowledgements_not_installed").arg(all[row].licence) : text);
}

} // namespace qv
