#pragma once

#include "boardrun.h"
#include "finding.h"

struct Verdict
{
    enum class Outcome
    {
        HandsOver,
        Loops,
        StaysOpen,
        DidNotStart,
        EndsWithoutHandOver
    };

    Outcome outcome = Outcome::EndsWithoutHandOver;
    int starts = 0;
    int reboots = 0;

    // "handsOver", "loops", "staysOpen", "didNotStart", "endsWithoutHandOver"
    QString name() const;
    QString text() const; // "hands over after 3 starts and 2 reboots"
};

Verdict verdictOf(const QList<Start> &starts);

// What the run itself showed: a loop, a failed step, a tool left open, commands repeated across starts.
Findings checkRun(const QList<Start> &starts, const Verdict &verdict);
