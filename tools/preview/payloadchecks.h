#pragma once

#include "finding.h"
#include "updateplan.h"

// Checks of the payload's files against what the plan's steps copy, link and install.
Findings checkPayload(const QString &payloadDir, const UpdatePlan &plan);
