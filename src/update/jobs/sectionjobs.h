#pragma once

#include "updateconfig.h"

struct UpdatePaths;

// The commands the section's job plans with the payload in `paths`, as its progress counts them.
int plannedCommands(SectionId section, const UpdatePaths &paths);
