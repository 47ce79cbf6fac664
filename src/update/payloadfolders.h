#pragma once

#include "updaterun.h"

#include <QString>

// Which of the payload's folders each part of the update takes its files from, for the update itself and
// for the preview that checks a payload before it ships.

// The payload folder whose files `section` installs; empty for Apt_Get, whose packages come from the
// distribution's package sources.
QString sectionDir(const UpdatePaths &paths, SectionId section);

namespace LegacyPreparation {

// What the preparation of a board from an old version copies from the payload in `paths`. It copies what
// the payload holds: a folder that is not there is passed over, not a failure.
struct Copies
{
    bool desktopEntries = true;  // AutoRun's entry replaces the camera application's, always
    bool libraries = false;      // Lib's libraries and their links, when Lib is there
    bool drivers = false;        // Driver's modules and uvc-gadget, when Driver is there
    bool systemSettings = false; // AutoRun's start-up files, which come with the drivers
};

Copies copiesOf(const UpdatePaths &paths);

} // namespace LegacyPreparation
