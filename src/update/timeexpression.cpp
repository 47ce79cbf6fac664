/*
 * Reads a moment given as a word, a date, a clock time or a span against a given now, and answers
 * with the time or with the reason why there is none. parseTimeExpression tidies the spaces and
 * settles the zone, readAgainst picks the form, and relativeToNow or dayOrClockTime works out the
 * moment. The zone travels inside now, from which days and clock times are built, so reading in
 * UTC needs no flag further down. The first problem found ends the reading.
 */
#include "timeexpression.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtNumeric>

#include <cmath>
#include <optional>

namespace {

// These lengths are counted in microseconds, the smallest unit a span can name.
constexpr qint64 kMillisecond = 1000;
constexpr qint64 kSecond = 1000 * kMillisecond;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;
constexpr qint64 kWeek = 7 * kDay;
// As the system journal's reader counts them: a month is 30.44 days and a year 365.25.
constexpr qint64 kMonth = 2629800 * kSecond;
constexpr qint64 kYear = 31557600 * kSecond;

// Each unit of a time span in microseconds, by its names.
struct Unit
{
    const char16_t *name;
    qint64 microseconds;
};

// Names are matched exactly, case included. The micro sign and the Greek letter mu look alike but
// are different code points, so each has its own entry.
constexpr Unit kUnits[] = {
    {u"us", 1},
    {u"usec", 1},
    {u"\u00B5s", 1},
    {u"\u03BCs", 1},
    {u"ms", kMillisecond},
    {u"msec", kMillisecond},
    {u"s", kSecond},
    {u"sec", kSecond},
    {u"second", kSecond},
    {u"seconds", kSecond},
    {u"m", kMinute},
    {u"min", kMinute},
    {u"minute", kMinute},
    {u"minutes", kMinute},
    {u"h", kHour},
    {u"hr", kHour},
    {u"hour", kHour},
    {u"hours", kHour},
    {u"d", kDay},
    {u"day", kDay},
    {u"days", kDay},
    {u"w", kWeek},
    {u"week", kWeek},
    {u"weeks", kWeek},
    {u"M", kMonth},
    {u"month", kMonth},
    {u"months", kMonth},
    {u"y", kYear},
    {u"year", kYear},
    {u"years", kYear},
};

TimeReading none(const QString &problem)
{
    return {QDateTime(), problem};
}

TimeReading notATime(const QString &text)
{
    return none(QCoreApplication::translate(
                    "TimeExpression",
                    "'%1' is not a time: use YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS], HH:MM[:SS], now, today, "
                    "yesterday, tomorrow, or a time span such as -2h or +1d, with UTC after a date or time "
                    "in UTC.")
                    .arg(text));
}

QString notASpan(const QString &text)
{
    return QCoreApplication::translate("TimeExpression",
                                       "'%1' is not a time span such as -2h, -1h 30min or +1d.")
        .arg(text);
}

QString tooFarFromNow(const QString &text)
{
    return QCoreApplication::translate("TimeExpression", "'%1' is too far from now.").arg(text);
}

std::optional<qint64> microsecondsOfUnit(const QString &name)
{
    for (const Unit &unit : kUnits) {
        if (name == QStringView(unit.name))
            return unit.microseconds;
    }
    return std::nullopt;
}

// A length of time such as "1h 30min" or "1.5h", in microseconds.
struct SpanReading
{
    qint64 microseconds = 0;
    QString problem;
};

// Reads part after part from where the last one ended and adds them up: "1h 30min" gives
// 3,600,000,000 and 1,800,000,000, together 5,400,000,000. The loop tests for the end last, so the
// empty span that a bare sign leaves fails the first match instead of counting as zero.
SpanReading readSpan(const QString &span)
{
    static const QRegularExpression part(QStringLiteral("\\s*(\\d+)(?:\\.(\\d+))?\\s*([^\\s\\d.]*)"));
    SpanReading reading;
    qsizetype at = 0;
    do {
        // Anchored at the offset, so that nothing between two parts is skipped: in "1h.5" the
        // match at the point fails and the whole span is refused.
        const QRegularExpressionMatch match = part.match(span, at, QRegularExpression::NormalMatch,
                                                         QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch()) {
            reading.problem = notASpan(span);
            return reading;
        }
        const QString unitName = match.captured(3);
        const std::optional<qint64> unit = unitName.isEmpty() ? kSecond : microsecondsOfUnit(unitName);
        if (!unit) {
            reading.problem = QCoreApplication::translate(
                                  "TimeExpression",
                                  "'%1' is not a unit of time: use us, ms, s, min, h, d, w, M (months) or y.")
                                  .arg(unitName);
            return reading;
        }
        bool wholeRead = false;
        const qint64 whole = match.captured(1).toLongLong(&wholeRead);
        // The fraction is worked out apart from the whole number, which stays exact in 64 bits:
        // "1.5h" is one hour plus floor(0.5 * 3,600,000,000) microseconds.
        const double fraction =
            match.hasCaptured(2) ? (QStringLiteral("0.") + match.captured(2)).toDouble() : 0;
        qint64 partMicroseconds = 0;
        // A number too long for 64 bits, an overflowing product with the unit and an overflowing
        // sum all end as too far from now, not as a wrapped value.
        if (!wholeRead || qMulOverflow(whole, *unit, &partMicroseconds) ||
            qAddOverflow(partMicroseconds, qint64(std::floor(fraction * double(*unit))), &partMicroseconds) ||
            qAddOverflow(reading.microseconds, partMicroseconds, &reading.microseconds)) {
            reading.problem = tooFarFromNow(span);
            return reading;
        }
        at = match.capturedEnd();
    } while (at < span.size());
    return reading;
}

// `date` at `time` on the clocks of the zone `now` is in.
QDateTime onTheClocksOf(const QDateTime &now, QDate date, QTime time)
{
    QDateTime moment = now;
    moment.setDate(date);
    moment.setTime(time);
    return moment;
}

// startOfDay gives the first moment the day has, which is later than 00:00 where the clocks skip
// midnight. A zone or an offset is passed along because the time spec alone does not say which one
// it is; local time and UTC need only the spec.
QDateTime startOfDayInZoneOf(const QDateTime &now, QDate date)
{
    if (now.timeSpec() == Qt::TimeZone)
        return date.startOfDay(now.timeZone());
    if (now.timeSpec() == Qt::OffsetFromUTC)
        return date.startOfDay(Qt::OffsetFromUTC, now.offsetFromUtc());
    return date.startOfDay(now.timeSpec());
}

TimeReading relativeToNow(const QString &text, const QDateTime &now)
{
    const SpanReading span = readSpan(text.mid(1));
    if (!span.problem.isEmpty())
        return none(span.problem);
    // Parts of a millisecond are dropped: "-1500us" goes back 1 ms. readSpan never sees the sign,
    // so it is applied here.
    const qint64 milliseconds = span.microseconds / kMillisecond;
    const QDateTime moment = now.addMSecs(text.startsWith(QLatin1Char('-')) ? -milliseconds : milliseconds);
    if (!moment.isValid())
        return none(tooFarFromNow(text));
    return {moment, {}};
}

TimeReading dayOrClockTime(const QString &text, const QDateTime &now)
{
    // Both halves are optional, and a time must stand at the very start or after one space. An
    // empty text would match too and read as today, so parseTimeExpression has to turn it away
    // first.
    static const QRegularExpression dateAndTime(
        QStringLiteral("^(?:(\\d{4})-(\\d{1,2})-(\\d{1,2}))?(?:(?:^| )(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QRegularExpressionMatch match = dateAndTime.match(text);
    if (!match.hasMatch())
        return notATime(text);
    const bool hasDate = match.hasCaptured(1);
    const bool hasTime = match.hasCaptured(4);
    const QDate date =
        hasDate ? QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt())
                : now.date();
    if (!date.isValid())
        return none(QCoreApplication::translate("TimeExpression", "'%1' is not a date.").arg(text));
    if (!hasTime)
        return {startOfDayInZoneOf(now, date), {}};
    // Seconds that were left out are captured as empty text, which toInt makes 0.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!time.isValid())
        return none(QCoreApplication::translate("TimeExpression", "'%1' is not a time of day.").arg(text));
    const QDateTime moment = onTheClocksOf(now, date, time);
    // Depending on the kind of zone, a skipped time is invalid or moved past the gap.
    if (!moment.isValid() || moment.date() != date || moment.time() != time)
        return none(QCoreApplication::translate(
                        "TimeExpression", "'%1' does not exist in the local time zone: the clocks skip it.")
                        .arg(text));
    return {moment, {}};
}

TimeReading readAgainst(const QString &text, const QDateTime &now)
{
    if (text == QLatin1String("now"))
        return {now, {}};
    if (text == QLatin1String("today"))
        return {startOfDayInZoneOf(now, now.date()), {}};
    if (text == QLatin1String("yesterday"))
        return {startOfDayInZoneOf(now, now.date().addDays(-1)), {}};
    if (text == QLatin1String("tomorrow"))
        return {startOfDayInZoneOf(now, now.date().addDays(1)), {}};
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')))
        return relativeToNow(text, now);
    return dayOrClockTime(text, now);
}

} // namespace

TimeReading parseTimeExpression(const QString &text, const QDateTime &now)
{
    const QString simplified = text.simplified();
    if (simplified.isEmpty())
        return none(QCoreApplication::translate("TimeExpression", "No time given."));
    const QLatin1String utc(" UTC");
    // Converting now first makes the day UTC's as well: at 00:30 on 30 March, on clocks two hours
    // ahead of UTC, "today UTC" is 29 March.
    if (simplified.endsWith(utc))
        return readAgainst(simplified.chopped(utc.size()), now.toUTC());
    return readAgainst(simplified, now);
}
