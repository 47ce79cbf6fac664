#pragma once

#include "commandrunner.h"
#include "commandwords.h"

// A command of the update that did not succeed: what it was for, and how it ended. Its own header, so that
// what only passes it on (the window) needs nothing of how commands run.
struct FailedCommand
{
    CommandWords words;
    CommandOutcome outcome;
};
