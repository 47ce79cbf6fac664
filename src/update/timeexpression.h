#pragma once

#include <QDateTime>
#include <QString>

// A moment as an engineer names it to the journal's reader (--since, --until), in the forms the system
// journal's own reader takes, so that the same words find the same starts in both:
//
//   "2024-03-30", "2024-03-30 14:05", "2024-03-30 14:05:09"   that day at 00:00:00, or at that time
//   "14:05", "14:05:09"                                        today at that time
//   "now", "today", "yesterday", "tomorrow"                    now; 00:00:00 of that day
//   "-2h", "+1d", "-30min", "-90s", "-1h 30min", "-1.5h"       a time span before (-) or after (+) now
//
// followed by " UTC" for a date or time of day in UTC. A span is one or more numbers, each with its unit
// (a number without one counts seconds; spaces between them may be left out): us, ms, s, min, h, d, w,
// M (a month, 30.44 days) and y (a year, 365.25 days), each also in the long forms (usec, µs, msec, sec,
// second, seconds, m, minute, minutes, hr, hour, hours, day, days, week, weeks, month, months, year,
// years). Units are case-sensitive: "m" is a minute, "M" a month. A span is a length of time, not of the
// calendar: "+1d" is 24 hours later even across a change to summer time. The result is to the
// millisecond.
//
// Pure: it reads no clock and no setting. `now` is the moment the text is read against, and its time zone
// is the local one. A local time that the clocks skip (the hour of the change to summer time) names no
// moment; one they pass twice (the hour of the change back) is the later of the two.
struct TimeReading
{
    QDateTime time;  // invalid when the text names no moment
    QString problem; // then why, for the command line's error

    bool isValid() const { return time.isValid(); }
};

TimeReading parseTimeExpression(const QString &text, const QDateTime &now);
