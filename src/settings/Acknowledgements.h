#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QTreeWidget;

namespace qv {

// The free software the program is built on and ships with, each with its licence. The
// full licence texts are the ones the system's packages installed (their copyright files
// under /usr/share/doc); nothing is fetched from anywhere.
struct Acknowledgement {
    QString name;
    QString usedForKey;       // localisation key: what the program uses it for
    QString licence;          // short licence name, as its authors give it
    QStringList docPrefixes;  // the package documentation folders that hold its copyright file
};

class Acknowledgements {
public:
    Acknowledgements() = delete;
    static const QList<Acknowledgement> &all();
    // The installed copyright file of a component, read as a regular file within a cap;
    // empty when the system has none.
    static QString licenceText(const Acknowledgement &component, const QString &docRoot = QStringLiteral("/usr/share/doc"));
    static constexpr qint64 kMaxLicenceBytes = 512 * 1024;
};

// The About page's "Acknowledgements": one row per component (name, what it does here,
// licence) and, below, the licence text of the row chosen.
class AcknowledgementsView : public QDialog {
    Q_OBJECT
public:
    explicit AcknowledgementsView(QWidget *parent = nullptr);

    QTreeWidget *components() const { return list_; }
    QPlainTextEdit *licence() const { return text_; }
    void showComponent(int row);

private:
    QTreeWidget *list_;
    QPlainTextEdit *text_;
};

} // namespace qv
