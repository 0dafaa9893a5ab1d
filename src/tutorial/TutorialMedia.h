#pragma once

#include <QString>
#include <QUrl>

namespace qv {

// The tutorial's clips and stills: resources/tutorial/<name>.webm (VP9, no sound) and
// <name>.png. Every step has a still (the first frame of its clip, or its image); a
// step whose clip has not been recorded yet has the still alone.
class TutorialMedia {
public:
    TutorialMedia() = delete;

    // The clip's address for the media player; empty when the step has no clip.
    static QUrl clipUrl(const QString &name);
    // The still's path; empty when there is none.
    static QString stillPath(const QString &name);

    // Where the files are (tests point it at a folder of their own; "" gives back the
    // program's resources).
    static void setRoot(const QString &root);

    // Qt Multimedia as Debian ships it loads its GStreamer backend by default, which
    // crashes in the player's constructor when GStreamer's base plug-ins are missing;
    // the FFmpeg backend comes in the same package and needs nothing more. Chooses it
    // unless the user chose a backend. Takes effect only before the first multimedia
    // object of the process exists.
    static void chooseBackend();
};

} // namespace qv
