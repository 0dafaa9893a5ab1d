/*
 * Builds one row of labels up front and from then on only fills, shows or hides them. Each
 * setFacts() call replaces the whole set, so a fact left unset hides its label and nothing of the
 * previous item remains. texts() and wholeTexts() read the visible labels back, the latter taking
 * a cut text from its tooltip.
 */
#include "preview/ItemFactsRow.h"

#include "foundation/CoreUtils.h"
#include "foundation/Localization.h"
#include "platform/AppUtils.h"
#include "preview/HistoryEditorView.h"
#include "viewkit/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>

namespace qv {

namespace {

constexpr int kIconSide = 18;

void setFact(QLabel *label, const std::optional<QString> &text)
{
    label->setVisible(text.has_value());
    label->setText(text.value_or(QString()));
}

} // namespace

ItemFactsRow::ItemFactsRow(int textWidth, QWidget *parent) : QWidget(parent), textWidth_(textWidth)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *app = new QHBoxLayout;
    app->setSpacing(4);
    appIcon_ = new QLabel(this);
    appIcon_->setFixedSize(kIconSide, kIconSide);
    appIcon_->hide();
    app->addWidget(appIcon_);
    QFont bold = TextStyles::body();
    bold.setBold(true);
    auto fact = [this, &bold] {
        auto *label = new QLabel(this);
        // By default QLabel guesses the format, and a copied "<b>x</b>" would be drawn as bold.
        label->setTextFormat(Qt::PlainText);
        label->setFont(bold);
        label->hide();
        return label;
    };
    appName_ = fact();
    app->addWidget(appName_);
    row->addLayout(app);
    // The order on screen; texts() and wholeTexts() list the labels in the same order and must be
    // changed along with it.
    for (QLabel **l : {&text_, &byteCount_, &pixelSize_, &lines_, &characters_}) {
        *l = fact();
        row->addWidget(*l);
    }
}

void ItemFactsRow::setFacts(const Facts &facts)
{
    // An identifier without a desktop file shows neither icon nor name; one that has a file but no
    // name shows the identifier itself.
    const bool installed = !facts.application.isEmpty() && !AppUtils::desktopFilePath(facts.application).isEmpty();
    if (installed) {
        appIcon_->setPixmap(AppUtils::applicationIcon(facts.application).value_or(QIcon()).pixmap(QSize(kIconSide, kIconSide)));
        setFact(appName_, AppUtils::applicationName(facts.application).value_or(facts.application));
    } else {
        setFact(appName_, std::nullopt);
    }
    appIcon_->setVisible(installed);

    // The text keeps the row on one line: a long one (a deep file path) is cut to fit,
    // and its whole first line stays in the tooltip and for assistive tools.
    std::optional<QString> text;
    QString line;
    if (facts.text) {
        // The cut to 4096 characters comes first, so a huge text is not trimmed and split whole.
        // "\n  /tmp/a\nb" gives "/tmp/a".
        line = facts.text->left(4096).trimmed().section(QLatin1Char('\n'), 0, 0);
        text = QFontMetrics(text_->font()).elidedText(line, Qt::ElideRight, textWidth_);
    }
    setFact(text_, text);
    // Set only when the text was cut: wholeTexts() takes an empty tooltip to mean that the label
    // is complete.
    text_->setToolTip(text && *text != line ? line : QString());
    text_->setAccessibleName(line);
    setFact(byteCount_, facts.byteCount ? std::optional(CoreUtils::formattedByteCount(*facts.byteCount)) : std::nullopt);
    setFact(pixelSize_, facts.pixelSize ? std::optional(Localization::localized(QStringLiteral("(%lldx%lld)"))
                                                            .arg(facts.pixelSize->width())
                                                            .arg(facts.pixelSize->height()))
                                        : std::nullopt);
    setFact(lines_, facts.lines ? std::optional(Localization::plural(QStringLiteral("lines"), *facts.lines)) : std::nullopt);
    setFact(characters_,
            facts.characters ? std::optional(Localization::plural(QStringLiteral("chars"), *facts.characters)) : std::nullopt);
}

QStringList ItemFactsRow::texts() const
{
    QStringList out;
    // isHidden() reports only a label's own hiding; isVisible() would be false for all of them
    // while the window is not shown.
    for (const QLabel *l : {appName_, text_, byteCount_, pixelSize_, lines_, characters_})
        if (!l->isHidden())
            out << l->text();
    return out;
}

QStringList ItemFactsRow::wholeTexts() const
{
    QStringList out;
    for (const QLabel *l : {appName_, text_, byteCount_, pixelSize_, lines_, characters_})
        if (!l->isHidden())
            out << (l->toolTip().isEmpty() ? l->text() : l->toolTip());
    return out;
}

} // namespace qv
