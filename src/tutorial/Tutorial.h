#pragma once

#include <QList>
#include <QString>
#include <QUuid>

namespace qv {

// One step of the tutorial: a looping clip (or, for one step, a still image) with a
// title and a description. The texts are localisation keys.
struct Tutorial {
    QUuid id;            // new for every step when the catalogue is built
    QString image;       // a still of resources/tutorial/; empty when the step has a clip
    QString video;       // a clip of resources/tutorial/ (without extension); empty for an image step
    QString shortTitle;  // the step's label in the sidebar
    QString title;
    QString description;

    bool operator==(const Tutorial &other) const { return id == other.id; }
};

// A section of the tutorial: a heading (localisation key) and its steps, never empty.
// The catalogue is built once per process, on first use; other parts of the program
// refer to steps through the four sections (the settings window's help button takes,
// for example, the third step of quickMenu()).
struct TutorialSection {
    QUuid id;
    QString title;
    QList<Tutorial> tutorials;

    static const TutorialSection &mainWindow();
    static const TutorialSection &quickMenu();
    static const TutorialSection &pasteStack();
    static const TutorialSection &statusBar();
};

} // namespace qv
