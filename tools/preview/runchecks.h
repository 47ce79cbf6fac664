#pragma once

#include "boardrun.h"
#include "finding.h"

struct Verdict
{
    enum class Outcome
    {
        HandsOver,
        HandsOverWithWorkDue,
        Loops,
        StaysOpen,
        DidNotStart,
        EndsWithoutHandOver
    };

    Outcome outcome = Outcome::EndsWithoutHandOver;
    int starts = 0;
    int reboots = 0;
    QStringList stillDue;             // the sections the configuration still calls for after the last start
    bool resultDamaged = false;       // the tool ran no update at all: the result file is no JSON object
    QString doesNothingFrom;          // the version on which sections marked due all stay undone
    bool doesNothingExpected = false; // as UpdatePlan's: told as info, not as a warning

    // "handsOver", "handsOverWithWorkDue", "loops", "staysOpen", "didNotStart", "endsWithoutHandOver"
    QString name() const;
    // "hands over to the camera application after 3 starts and 2 reboots; every due section is done"
    QString text() const;
};

Verdict verdictOf(const QList<Start> &starts, const QStringList &stillDue);

// What one start showed, as soon as it has ended: the sections it left undone, and failed steps outside
// the sections. A section that a payload finding already explains is told as info only.
Findings checkStart(const Start &start, const Findings &earlier);

// What the run as a whole showed: a loop, a tool left open or ended, commands repeated across starts
// (those of a section that an earlier finding says failed are its echoes).
Findings checkRun(const QList<Start> &starts, const Verdict &verdict, const Findings &earlier);
