#pragma once

#include "finding.h"
#include "updateplan.h"

#include <QSet>
#include <QStringList>

// What the checks know of the boards the payload goes to.
struct BoardContext
{
    QSet<QString> libraries;     // the file names the board's dynamic linker finds
    QStringList sessionDesktops; // the board's session as XDG_CURRENT_DESKTOP names it; empty: not known
};

// Checks of the payload's files: each file by its content whatever version installs it, and what is
// missing by what the plan's steps copy, link and install.
Findings checkPayload(const QString &payloadDir, const UpdatePlan &plan, const BoardContext &board);
