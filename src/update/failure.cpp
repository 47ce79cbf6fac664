/*
 * Builds each Failure in two wordings: an English line taken from the source text, and a detail
 * that goes through tr() for the window. Both come from the same marked text and arguments, so
 * they name the same paths. Outer words such as "Refused: %1" are filled last, so a "%1" inside a
 * path stays as it is.
 */
#include "failure.h"

#include "commandrunner.h"

namespace {

// All at once, so that a path holding "%1" is not filled in turn.
QString filled(const QString &text, const QStringList &arguments)
{
    switch (arguments.size()) {
    case 0:
        return text;
    case 1:
        return text.arg(arguments.at(0));
    case 2:
        return text.arg(arguments.at(0), arguments.at(1));
    // Three or more arguments end here, and a fourth would be dropped.
    default:
        return text.arg(arguments.at(0), arguments.at(1), arguments.at(2));
    }
}

} // namespace

Failure Failure::failed(Kind kind, const char *detail, const QStringList &arguments)
{
    return {kind,
            QStringLiteral("Failed: %1").arg(filled(QString::fromUtf8(detail), arguments)),
            filled(tr(detail), arguments),
            {},
            {}};
}

Failure Failure::failedInWords(Kind kind, const QString &detail)
{
    return {kind, tr("Failed: %1").arg(detail), detail, {}, {}};
}

Failure Failure::refused(const char *what, const QStringList &arguments)
{
    return {Kind::Refusal,
            QStringLiteral("Refused: %1").arg(filled(QString::fromUtf8(what), arguments)),
            tr("Refused: %1").arg(filled(tr(what), arguments)),
            {},
            {}};
}

Failure Failure::saying(Kind kind, const QString &line)
{
    return {kind, line, line, {}, {}};
}

// The detail stays empty, since words and reason carry what a window needs to phrase it.
Failure Failure::ofCommand(const CommandWords &words, const CommandOutcome &outcome, const QString &line)
{
    return {Kind::Command,
            line.isEmpty() ? QStringLiteral("Failed: %1 (%2)").arg(outcome.commandLine(), outcome.status())
                           : line,
            QString(), words, CommandWords::reasonOf(outcome)};
}
