#pragma once

#include "updatepaths.h"

#include <QString>

// Which of the payload's folders each section takes its files from, for the update itself and for the
// preview that checks a payload before it ships.

// The payload folder whose files `section` installs; empty for Apt_Get, whose packages come from the
// distribution's package sources.
QString sectionDir(const UpdatePaths &paths, SectionId section);
