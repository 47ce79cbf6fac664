/*
 * Runs parseTimeExpression over a table of texts, each with a fixed now, and checks the moment and
 * the UTC offset it returns, or the start of the reason it gives when the text is refused. One
 * table serves two tests: first with now in the Europe/Berlin zone, then with the same moment as
 * the process's local time, which needs the process to run in that zone. A third test uses a bare
 * offset. All three pass through one function, check, which reads an empty expected moment as a
 * refusal.
 */
#include "timeexpression.h"

#include <QTest>
#include <QTimeZone>

namespace {

// Defined before the two moments because they use it, and constants in one source file are
// initialised from top to bottom.
const QTimeZone kBerlin("Europe/Berlin");
// A Saturday afternoon, the day before the clocks change to summer time.
const QDateTime kNow(QDate(2024, 3, 30), QTime(15, 45, 10), kBerlin);
// The night of the change, half an hour after the local midnight and half an hour before the UTC one.
const QDateTime kJustAfterMidnight(QDate(2024, 3, 31), QTime(0, 30), kBerlin);

} // namespace

// The forms of a moment that the system journal's reader takes, read against a fixed now in a zone with
// summer time, once as a zone of its own and once as the process's local time.
class tst_TimeExpression : public QObject
{
    Q_OBJECT

private slots:
    void readInTheZoneOfNow_data() { cases(); }
    void readInTheZoneOfNow();
    void readInTheLocalTimeOfTheProcess_data() { cases(); }
    void readInTheLocalTimeOfTheProcess();
    void readOnTheClocksOfAFixedOffset();

private:
    static void cases();
    static void check(const QString &text, const QDateTime &now, const QString &expected,
                      const QString &problem);
};

void tst_TimeExpression::cases()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected"); // the moment with its offset; empty: none
    QTest::addColumn<QString>("problem");  // what the reason says when there is none

    QTest::newRow("a date") << "2024-03-01" << kNow << "2024-03-01T00:00:00.000+01:00"
                            << "";
    // The offset is the one in force on the date asked for, not at now: July gives +02:00 though
    // now is at +01:00.
    QTest::newRow("a date in summer time") << "2024-07-01" << kNow << "2024-07-01T00:00:00.000+02:00"
                                           << "";
    QTest::newRow("a date and a time") << "2024-03-01 08:05" << kNow << "2024-03-01T08:05:00.000+01:00"
                                       << "";
    QTest::newRow("a date and a time with seconds")
        << "2024-03-01 08:05:09" << kNow << "2024-03-01T08:05:09.000+01:00"
        << "";
    QTest::newRow("one digit for the month, the day and the hour")
        << "2024-3-1 8:05" << kNow << "2024-03-01T08:05:00.000+01:00"
        << "";
    QTest::newRow("spaces around and between")
        << "  2024-03-01   08:05 " << kNow << "2024-03-01T08:05:00.000+01:00"
        << "";
    QTest::newRow("a date and a time in UTC") << "2024-03-01 08:05 UTC" << kNow << "2024-03-01T08:05:00.000Z"
                                              << "";
    QTest::newRow("a date in UTC") << "2024-07-01 UTC" << kNow << "2024-07-01T00:00:00.000Z"
                                   << "";

    QTest::newRow("a time of day") << "08:05" << kNow << "2024-03-30T08:05:00.000+01:00"
                                   << "";
    QTest::newRow("a time of day with seconds") << "08:05:09" << kNow << "2024-03-30T08:05:09.000+01:00"
                                                << "";
    QTest::newRow("a time of day in UTC") << "08:05 UTC" << kNow << "2024-03-30T08:05:00.000Z"
                                          << "";
    // Half past midnight on the 31st at +01:00 is 23:30 UTC on the 30th, and the day is taken in
    // the zone the text names.
    QTest::newRow("a time of day in UTC, whose day is still the day before")
        << "08:05 UTC" << kJustAfterMidnight << "2024-03-30T08:05:00.000Z"
        << "";

    QTest::newRow("now") << "now" << kNow << "2024-03-30T15:45:10.000+01:00"
                         << "";
    QTest::newRow("today") << "today" << kNow << "2024-03-30T00:00:00.000+01:00"
                           << "";
    QTest::newRow("yesterday") << "yesterday" << kNow << "2024-03-29T00:00:00.000+01:00"
                               << "";
    QTest::newRow("tomorrow") << "tomorrow" << kNow << "2024-03-31T00:00:00.000+01:00"
                              << "";
    QTest::newRow("today, just after midnight")
        << "today" << kJustAfterMidnight << "2024-03-31T00:00:00.000+01:00"
        << "";
    QTest::newRow("today in UTC, just after the local midnight")
        << "today UTC" << kJustAfterMidnight << "2024-03-30T00:00:00.000Z"
        << "";
    // Midnight is found on the calendar, not by adding 24 hours: from 00:00 on the 31st, a day of
    // 23 hours, those would lead to 01:00 on April 1.
    QTest::newRow("tomorrow, in summer time")
        << "tomorrow" << kJustAfterMidnight << "2024-04-01T00:00:00.000+02:00"
        << "";

    QTest::newRow("hours before") << "-2h" << kNow << "2024-03-30T13:45:10.000+01:00"
                                  << "";
    QTest::newRow("minutes before") << "-30min" << kNow << "2024-03-30T15:15:10.000+01:00"
                                    << "";
    QTest::newRow("seconds before") << "-90s" << kNow << "2024-03-30T15:43:40.000+01:00"
                                    << "";
    QTest::newRow("an hour and a half before") << "-1h 30min" << kNow << "2024-03-30T14:15:10.000+01:00"
                                               << "";
    QTest::newRow("without the space") << "-1h30min" << kNow << "2024-03-30T14:15:10.000+01:00"
                                       << "";
    QTest::newRow("a fraction") << "-1.5h" << kNow << "2024-03-30T14:15:10.000+01:00"
                                << "";
    QTest::newRow("long names of the units")
        << "-1 hour 30 minutes" << kNow << "2024-03-30T14:15:10.000+01:00"
        << "";
    QTest::newRow("spaces after the sign and before the unit")
        << "- 2 h" << kNow << "2024-03-30T13:45:10.000+01:00"
        << "";
    QTest::newRow("a number alone counts seconds") << "-5" << kNow << "2024-03-30T15:45:05.000+01:00"
                                                   << "";
    QTest::newRow("milliseconds") << "-500ms" << kNow << "2024-03-30T15:45:09.500+01:00"
                                  << "";
    // 1500 us are 1.5 ms, of which one whole millisecond counts: 15:45:10.000 less 1 ms is
    // 15:45:09.999.
    QTest::newRow("less than a millisecond is dropped")
        << "-1500us" << kNow << "2024-03-30T15:45:09.999+01:00"
        << "";
    // A span is elapsed time, unlike the day words: 14:45:10 UTC plus 24 hours is 14:45:10 UTC on
    // the 31st, by then 16:45:10 on the local clocks.
    QTest::newRow("a day after, across the change to summer time: 24 hours")
        << "+1d" << kNow << "2024-03-31T16:45:10.000+02:00"
        << "";
    QTest::newRow("weeks after") << "+2w" << kNow << "2024-04-13T16:45:10.000+02:00"
                                 << "";
    // The moment expected is 2629800 seconds back, which is 30.4375 days, a twelfth of 365.25; the
    // row's name rounds it. Thirty days lead to February 29 at 15:45:10, and the remaining 10
    // hours 30 minutes to 05:15:10.
    QTest::newRow("a month before: 30.44 days") << "-1M" << kNow << "2024-02-29T05:15:10.000+01:00"
                                                << "";
    // 365 days back from 14:45:10 UTC is 2023-03-31, since February 29 of 2024 lies between; the
    // quarter day takes off 6 hours more. 08:45:10 UTC is 10:45:10 in summer time.
    QTest::newRow("a year before: 365.25 days") << "-1y" << kNow << "2023-03-31T10:45:10.000+02:00"
                                                << "";
    // UTC does not change the length of a span, only the clocks the result is given on: 36 hours
    // after 14:45:10 UTC is 02:45:10 UTC on April 1.
    QTest::newRow("a span with UTC after it") << "+1d 12h UTC" << kNow << "2024-04-01T02:45:10.000Z"
                                              << "";

    // On this night the clocks go from 02:00 straight to 03:00, so no moment bears this time. It
    // is refused rather than moved by an hour.
    QTest::newRow("a local time the clocks skip")
        << "2024-03-31 02:30" << kNow << ""
        << "'2024-03-31 02:30' does not exist in the local time zone: the clocks skip it.";
    QTest::newRow("the same time in UTC") << "2024-03-31 02:30 UTC" << kNow << "2024-03-31T02:30:00.000Z"
                                          << "";
    // 02:30 comes first at +02:00 and again an hour later at +01:00; the expected offset picks the
    // second.
    QTest::newRow("a local time the clocks pass twice: the later")
        << "2024-10-27 02:30" << kNow << "2024-10-27T02:30:00.000+01:00"
        << "";

    QTest::newRow("nothing") << "" << kNow << ""
                             << "No time given.";
    QTest::newRow("only spaces") << "   " << kNow << ""
                                 << "No time given.";
    QTest::newRow("the 30th of February") << "2024-02-30" << kNow << ""
                                          << "'2024-02-30' is not a date.";
    QTest::newRow("the 29th of February of a common year") << "2023-02-29 10:00" << kNow << ""
                                                           << "'2023-02-29 10:00' is not a date.";
    QTest::newRow("a 13th month") << "2024-13-01" << kNow << ""
                                  << "'2024-13-01' is not a date.";
    QTest::newRow("hour 24") << "24:00" << kNow << ""
                             << "'24:00' is not a time of day.";
    QTest::newRow("minute 60") << "12:60" << kNow << ""
                               << "'12:60' is not a time of day.";
    QTest::newRow("a leap second") << "2024-03-01 12:30:60" << kNow << ""
                                   << "'2024-03-01 12:30:60' is not a time of day.";
    // Where the expected reason ends in a colon, what follows the colon is not tested, because
    // check compares only the beginning of the reason.
    QTest::newRow("a T between date and time") << "2024-03-01T08:05" << kNow << ""
                                               << "'2024-03-01T08:05' is not a time:";
    QTest::newRow("a two-digit year") << "24-03-01" << kNow << ""
                                      << "'24-03-01' is not a time:";
    QTest::newRow("yesterday at a time") << "yesterday 10:00" << kNow << ""
                                         << "'yesterday 10:00' is not a time:";
    QTest::newRow("a day word in capitals") << "Today" << kNow << ""
                                            << "'Today' is not a time:";
    QTest::newRow("utc in small letters") << "10:00 utc" << kNow << ""
                                          << "'10:00 utc' is not a time:";
    QTest::newRow("UTC alone") << "UTC" << kNow << ""
                               << "'UTC' is not a time:";
    QTest::newRow("words") << "next friday" << kNow << ""
                           << "'next friday' is not a time:";
    QTest::newRow("an unknown unit") << "-2x" << kNow << ""
                                     << "'x' is not a unit of time";
    // Case matters in units: M is a month in an earlier row, and H is not taken for h.
    QTest::newRow("an hour in capitals") << "-2H" << kNow << ""
                                         << "'H' is not a unit of time";
    QTest::newRow("a unit written on") << "-2mins" << kNow << ""
                                       << "'mins' is not a unit of time";
    // The span is quoted without its sign, so the sign alone in the next row leaves empty quotes.
    QTest::newRow("a unit without its number") << "-h" << kNow << ""
                                               << "'h' is not a time span";
    QTest::newRow("a sign alone") << "-" << kNow << ""
                                  << "'' is not a time span";
    QTest::newRow("a sign inside the span") << "+1h -30min" << kNow << ""
                                            << "'1h -30min' is not a time span";
    QTest::newRow("a point without a fraction") << "-1.h" << kNow << ""
                                                << "'1.h' is not a time span";
    QTest::newRow("a number too long to read") << "-99999999999999999999s" << kNow << ""
                                               << "'99999999999999999999s' is too far from now.";
    QTest::newRow("years beyond counting") << "-300000y" << kNow << ""
                                           << "'300000y' is too far from now.";
}

// Qt Test's macros return from the function they stand in, so a failure here ends check, not its
// caller. In the two table tests nothing follows the call; in the fixed-offset test the later
// checks still run.
void tst_TimeExpression::check(const QString &text, const QDateTime &now, const QString &expected,
                               const QString &problem)
{
    const TimeReading reading = parseTimeExpression(text, now);
    if (expected.isEmpty()) {
        QVERIFY2(!reading.isValid(), qPrintable(reading.time.toString(Qt::ISODateWithMs)));
        QVERIFY2(reading.problem.startsWith(problem), qPrintable(reading.problem));
        return;
    }
    QVERIFY2(reading.isValid(), qPrintable(reading.problem));
    QVERIFY2(reading.problem.isEmpty(), qPrintable(reading.problem));
    const QDateTime moment = QDateTime::fromString(expected, Qt::ISODateWithMs);
    QVERIFY2(moment.isValid(), qPrintable(expected));
    // Both sides are compared as moments, which says nothing of the clocks: 13:45:10 at +01:00
    // equals 12:45:10 UTC. That is why the offset is compared on its own.
    QCOMPARE(reading.time.toUTC(), moment.toUTC());
    // Read on the local clocks, or on UTC's where the text says so.
    QCOMPARE(reading.time.offsetFromUtc(), moment.offsetFromUtc());
}

void tst_TimeExpression::readInTheZoneOfNow()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    QFETCH(QString, problem);

    check(text, now, expected, problem);
}

void tst_TimeExpression::readInTheLocalTimeOfTheProcess()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    QFETCH(QString, problem);

    // In a process with another zone the rows would fail with offsets that look like errors of the
    // parser.
    QVERIFY2(
        QTimeZone::systemTimeZoneId() == kBerlin.id(),
        "the test runs with TZ=Europe/Berlin, so that the process's local time is the zone of the table");
    // toLocalTime keeps the moment but not the named zone, so the text has to be read on the
    // process's own clocks.
    check(text, now.toLocalTime(), expected, problem);
}

// A zone without summer time, given as its offset alone.
void tst_TimeExpression::readOnTheClocksOfAFixedOffset()
{
    // 5 * 3600 + 1800 seconds are +05:30. With no rules behind the offset, the July date below
    // keeps it, where Berlin would move to +02:00.
    const QDateTime now(QDate(2024, 3, 30), QTime(15, 45, 10), Qt::OffsetFromUTC, 5 * 3600 + 1800);
    check(QStringLiteral("today"), now, QStringLiteral("2024-03-30T00:00:00.000+05:30"), QString());
    check(QStringLiteral("2024-07-01 08:05"), now, QStringLiteral("2024-07-01T08:05:00.000+05:30"),
          QString());
    check(QStringLiteral("-2h"), now, QStringLiteral("2024-03-30T13:45:10.000+05:30"), QString());
}

QTEST_APPLESS_MAIN(tst_TimeExpression)
#include "tst_timeexpression.moc"
