#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace qv {

// A search field with a magnifying glass on a rounded light-gray fill. It edits a
// text its owner filters by: every change is announced at once; Return does nothing
// more. The empty field shows the localised placeholder "Search".
class SearchBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    static constexpr qreal cornerRadius = 8;
    static constexpr int padding = 8;

    explicit SearchBar(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QLineEdit *field() const { return field_; }

signals:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateIcon();

    QLabel *icon_;
    QLineEdit *field_;
};

} // namespace qv
