/*
 * Offers copy, save and open for one shared item in a menu below an anchor widget. setPresented()
 * records the request and posts the opening or closing to the scheduler; showPicker() builds the
 * menu if needed and pops it up, and menuClosed() posts the flag back to false. So presented_
 * follows the request and shown_ the menu, and the two can differ until the posted step has run.
 * Posted steps hold a QPointer, because the picker may be gone by then. The menu entries call
 * static functions that choose by the exact type of the item.
 */
#include "viewkit/SharingsPicker.h"

#include "foundation/Localization.h"
#include "foundation/WorkerPool.h"
#include "viewkit/SymbolIcons.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QSaveFile>
#include <QUrl>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

namespace {

// Saves the user asked for run to their end, also at quit.
QThreadPool *saveWork()
{
    // Created on the first save and shared by the pickers from then on.
    static WorkerPool pool("shared-saves", 1, WorkerShutdown::Jobs::writes);
    return pool.get();
}


bool isLocalFile(const QVariant &item)
{
    return item.metaType() == QMetaType::fromType<QUrl>() && item.toUrl().isLocalFile();
}

bool looksLikeRtf(const QByteArray &bytes)
{
    // RTF opens with this group, as in {\rtf1. The callers take bytes without it as HTML.
    return bytes.startsWith("{\\rtf");
}

QString defaultSaveLocation(QWidget *anchor, const QString &suggested)
{
    return QFileDialog::getSaveFileName(anchor, Localization::localized(QStringLiteral("share_save")),
                                        QDir::home().filePath(suggested));
}

} // namespace

// The default asker reads anchor_ when it is called, not here: once the anchor is destroyed the
// QPointer is null, and the dialog opens without a parent.
SharingsPicker::SharingsPicker(QWidget *anchor, ItemsProvider sharingItems, Scheduler &scheduler)
    : anchor_(anchor), sharingItems_(std::move(sharingItems)), scheduler_(scheduler),
      askSaveLocation_([this](const QString &suggested) { return defaultSaveLocation(anchor_, suggested); })
{
}

SharingsPicker::~SharingsPicker() = default;

QMenu *SharingsPicker::menu() const
{
    return menu_.get();
}

void SharingsPicker::setPresented(bool presented)
{
    // Only a change is announced, but a step is posted on each call. A repeated true while the
    // menu is open ends at the shown_ check in showPicker().
    if (presented_ != presented) {
        presented_ = presented;
        emit isPresentedChanged(presented);
    }
    // After the current event, never inside the caller's own update.
    QPointer<SharingsPicker> self(this);
    scheduler_.post([self, presented] {
        if (!self)
            return;
        if (presented)
            self->showPicker();
        else if (self->menu_ && self->menu_->isVisible())
            self->menu_->close();
    });
}

void SharingsPicker::showPicker()
{
    if (shown_ || !anchor_)
        return;
    // Set before the signal below, so its receivers already see isShown() as true.
    shown_ = true;
    if (!menu_)
        buildMenu();
    emit menuAboutToPopup(menu_.get());
    // popup() returns at once, unlike exec(); the end of the menu is reported through aboutToHide,
    // which leads to menuClosed().
    menu_->popup(anchor_->mapToGlobal(QPoint(0, anchor_->height())));
}

void SharingsPicker::buildMenu()
{
    // The items of the first showing; later showings reuse this menu.
    for (const QVariant &v : sharingItems_ ? sharingItems_() : QVariantList())
        if (v.isValid() && !v.isNull()) {
            // The first valid, non-null item is what the whole menu is about: of an invalid value,
            // a text and an image, the text is taken.
            item_ = v;
            break;
        }
    menu_ = std::make_unique<QMenu>();
    connect(menu_.get(), &QMenu::aboutToHide, this, &SharingsPicker::menuClosed);
    // Without an item the menu still opens, with a single disabled line.
    if (!item_.isValid()) {
        menu_->addAction(Localization::localized(QStringLiteral("share_nothing")))->setEnabled(false);
        return;
    }
    // The entries capture this copy by value, since a save can still be running on its pool thread
    // after the picker and item_ are gone.
    const QVariant item = item_;
    connect(menu_->addAction(SymbolIcons::icon(QStringLiteral("doc.on.doc")),
                             Localization::localized(QStringLiteral("share_copy"))),
            &QAction::triggered, this, [item] { copyItem(item); });
    connect(menu_->addAction(SymbolIcons::icon(QStringLiteral("square.and.arrow.down")),
                             Localization::localized(QStringLiteral("share_save"))),
            &QAction::triggered, this, [this, item] {
                // The dialog runs once the menu has gone.
                QPointer<SharingsPicker> self(this);
                scheduler_.post([self, item] {
                    if (!self)
                        return;
                    const QString path = self->askSaveLocation_(suggestedFileName(item));
                    // A copied file may be large: written off the GUI thread.
                    if (!path.isEmpty())
                        (void)QtConcurrent::run(saveWork(), [item, path] { saveItem(item, path); });
                });
            });
    // Decided once, when the menu is built; openItem() tests again on the click, as the file may
    // have been deleted in between.
    if (canOpen(item))
        connect(menu_->addAction(SymbolIcons::icon(QStringLiteral("arrow.up.forward.app")),
                                 Localization::localized(QStringLiteral("share_open"))),
                &QAction::triggered, this, [item] { openItem(item); });
}

void SharingsPicker::menuClosed()
{
    shown_ = false;
    QPointer<SharingsPicker> self(this);
    scheduler_.post([self] {
        // If setPresented(false) closed the menu, presented_ is already false and announced, so no
        // second signal goes out.
        if (self && self->presented_) {
            self->presented_ = false;
            emit self->isPresentedChanged(false);
        }
    });
}

bool SharingsPicker::copyItem(const QVariant &item)
{
    auto data = std::make_unique<QMimeData>();
    if (item.metaType() == QMetaType::fromType<QImage>()) {
        data->setImageData(item.value<QImage>());
    } else if (item.metaType() == QMetaType::fromType<QUrl>()) {
        data->setUrls({item.toUrl()});
    } else if (item.metaType() == QMetaType::fromType<QString>()) {
        data->setText(item.toString());
    } else if (item.metaType() == QMetaType::fromType<QByteArray>()) {
        // Bytes go out under one format, chosen by their start: text/rtf, or else HTML read as
        // UTF-8.
        const QByteArray bytes = item.toByteArray();
        if (looksLikeRtf(bytes))
            data->setData(QStringLiteral("text/rtf"), bytes);
        else
            data->setHtml(QString::fromUtf8(bytes));
    } else {
        return false;
    }
    QGuiApplication::clipboard()->setMimeData(data.release()); // the clipboard owns it
    return true;
}

QString SharingsPicker::suggestedFileName(const QVariant &item)
{
    if (item.metaType() == QMetaType::fromType<QImage>())
        return QStringLiteral("Image.png");
    // Has to come before the general URL test, which matches local files too and would name them
    // Link.txt. A file /tmp/a.pdf suggests a.pdf.
    if (isLocalFile(item))
        return QFileInfo(item.toUrl().toLocalFile()).fileName();
    if (item.metaType() == QMetaType::fromType<QUrl>())
        return QStringLiteral("Link.txt");
    if (item.metaType() == QMetaType::fromType<QByteArray>())
        return looksLikeRtf(item.toByteArray()) ? QStringLiteral("Text.rtf") : QStringLiteral("Text.html");
    return QStringLiteral("Text.txt");
}

// Writes through QSaveFile, which collects the data in a temporary file until commit(). Each early
// return therefore leaves a file that already stood at path as it was. It uses no members, so the
// menu can run it on a pool thread.
bool SharingsPicker::saveItem(const QVariant &item, const QString &path)
{
    QByteArray bytes;
    if (item.metaType() == QMetaType::fromType<QImage>()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!item.value<QImage>().save(&buffer, "PNG"))
            return false;
    } else if (isLocalFile(item)) {
        QFile source(item.toUrl().toLocalFile());
        QSaveFile file(path);
        if (!source.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly))
            return false;
        QByteArray chunk;
        // Copies in pieces of 1 MiB, so memory use does not grow with the file: 2.5 MiB takes
        // three reads, and a fourth, empty one ends the loop.
        while (!(chunk = source.read(1 << 20)).isEmpty())
            if (file.write(chunk) != chunk.size())
                return false;
        // read() comes back empty at the end of the file and also on an error. Asking for the
        // error before commit() keeps a half-read source from replacing the target.
        return source.error() == QFileDevice::NoError && file.commit();
    } else if (item.metaType() == QMetaType::fromType<QUrl>()) {
        bytes = item.toUrl().toString().toUtf8();
    } else if (item.metaType() == QMetaType::fromType<QString>()) {
        bytes = item.toString().toUtf8();
    } else if (item.metaType() == QMetaType::fromType<QByteArray>()) {
        bytes = item.toByteArray();
    } else {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

bool SharingsPicker::canOpen(const QVariant &item)
{
    return isLocalFile(item) && QFileInfo::exists(item.toUrl().toLocalFile());
}

bool SharingsPicker::openItem(const QVariant &item)
{
    return canOpen(item) && QDesktopServices::openUrl(item.toUrl());
}

} // namespace qv
