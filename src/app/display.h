#pragma once

#include <QString>
#include <QStringList>

// Whether the window can be shown, found out without letting Qt abort the process: a platform that
// cannot start (no display named, or one that does not answer) ends a Qt program at once, with nothing
// journaled. The platform is asked for with a fallback that always starts; a program that ends up on the
// fallback had no display.
struct DisplayRequest
{
    QString platforms;     // for QT_QPA_PLATFORM: the requested platform, then the fallback
    QString wanted;        // the platform the window is meant for
    QString problem;       // why no display can be had, found before trying; empty when worth a try
    QStringList qtOptions; // Qt's options without -platform, which the environment now says
};

namespace DisplayCheck {

extern const QString kFallbackPlatform;

// From Qt's options of the command line and the environment (QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY).
DisplayRequest request(const QStringList &qtOptions);

// Why the program started on the fallback rather than a display; empty when it did not.
QString problemAfterStart(const DisplayRequest &request, const QString &startedPlatform);

} // namespace DisplayCheck
