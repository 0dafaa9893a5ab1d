#pragma once

#include "viewkit/AttributedText.h"

namespace qv {

// A text in which a fragment is marked with double asterisks ("Press **Return** to
// paste"): shown without the markers, with the first case-insensitive occurrence of
// the first marked fragment in bold (which may lie before the marked place). Further
// marked fragments lose their markers and stay plain; a lone marker makes everything
// after it the fragment.
class BoldedText : public AttributedText {
    Q_OBJECT
public:
    explicit BoldedText(const QString &markedText = {}, QWidget *parent = nullptr);

    void setMarkedText(const QString &markedText);
    QString markedText() const { return marked_; }

    // A marked text as shown: the text without markers (info) and the fragment to
    // emphasise (target).
    struct Parts {
        QString info;
        QString target;
    };
    static Parts parts(const QString &markedText);

private:
    QString marked_;
};

} // namespace qv
