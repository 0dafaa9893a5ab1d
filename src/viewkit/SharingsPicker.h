#pragma once

#include "foundation/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace qv {

// Sharing without a sharing service: a small menu of our own at an anchor widget,
// for the items of ShareItems (an image, a file, a text or bytes). It offers Copy
// (back to the clipboard), Save to File… and, for a file the user copied that still
// exists, Open with the default program. Nothing is sent anywhere.
//
// isPresented drives it: true opens the menu once (further requests while it is
// open do nothing), and the picker writes false when the menu closes, chosen or
// dismissed. The menu is built on first opening with the items of that moment and
// reused afterwards. Both steps run on the next turn of the event loop.
//
// The anchor only places the menu: it is not the picker's parent, whose one owner is
// whoever made it (it may go before or after the anchor).
class SharingsPicker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented WRITE setPresented NOTIFY isPresentedChanged)
public:
    using ItemsProvider = std::function<QVariantList()>;
    using SaveLocationAsker = std::function<QString(const QString &suggestedName)>;

    SharingsPicker(QWidget *anchor, ItemsProvider sharingItems, Scheduler &scheduler = Scheduler::main());
    ~SharingsPicker() override;

    bool isPresented() const { return presented_; }
    void setPresented(bool presented);
    // Whether the menu is open.
    bool isShown() const { return shown_; }
    // The menu, once it has been built.
    QMenu *menu() const;
    // Where Save to File… asks for a path (default: a save dialog); empty cancels.
    void setSaveLocationAsker(SaveLocationAsker asker) { askSaveLocation_ = std::move(asker); }

    // What the entries do, for one shared item.
    static bool copyItem(const QVariant &item);
    static bool saveItem(const QVariant &item, const QString &path);
    static bool canOpen(const QVariant &item);
    static bool openItem(const QVariant &item);
    static QString suggestedFileName(const QVariant &item);

signals:
    void isPresentedChanged(bool presented);
    // Just before the menu opens (for a window that holds the keyboard and wants it back).
    void menuAboutToPopup(QMenu *menu);

private:
    void showPicker();
    void buildMenu();
    void menuClosed();

    QPointer<QWidget> anchor_;
    ItemsProvider sharingItems_;
    Scheduler &scheduler_;
    SaveLocationAsker askSaveLocation_;
    bool presented_ = false;
    bool shown_ = false;
    QVariant item_;
    std::unique_ptr<QMenu> menu_;
};

} // namespace qv
