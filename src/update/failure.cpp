#include "failure.h"

#include "commandrunner.h"

Failure Failure::failed(Kind kind, const QString &detail)
{
    return {kind, QStringLiteral("Failed: %1").arg(detail), detail, {}, {}};
}

Failure Failure::failedInWords(Kind kind, const QString &detail)
{
    return {kind, tr("Failed: %1").arg(detail), detail, {}, {}};
}

Failure Failure::refused(const QString &what)
{
    const QString line = QStringLiteral("Refused: %1").arg(what);
    return {Kind::Refusal, line, line, {}, {}};
}

Failure Failure::saying(Kind kind, const QString &line)
{
    return {kind, line, line, {}, {}};
}

Failure Failure::ofCommand(const CommandWords &words, const CommandOutcome &outcome, const QString &line)
{
    return {Kind::Command,
            line.isEmpty() ? QStringLiteral("Failed: %1 (%2)").arg(outcome.commandLine(), outcome.status())
                           : line,
            QString(), words, CommandWords::reasonOf(outcome)};
}
