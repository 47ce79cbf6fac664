#pragma once

#include "commandrunner.h"
#include "steps.h"
#include "updatelog.h"

#include <QList>
#include <QString>
#include <QStringList>

// Listens to an update in place of the window and keeps what it was told, in order.
class UpdateRecorder : public UpdateLog
{
public:
    void line(const QString &text) override { lines << text; }
    void commandStarted(const Command &command) override { started << command.programAndArguments(); }
    void commandEnded(const Command &, const CommandOutcome &outcome) override { ended << outcome; }
    void planned(const QList<PlannedStep> &steps) override { plan = steps; }
    void stepStarted(SectionId section) override { steps << StepRecord{section, int(ended.size())}; }
    void stepEnded(SectionId, bool succeeded) override
    {
        steps.last().endedAt = int(ended.size());
        steps.last().succeeded = succeeded;
    }
    int aboutToReboot() override
    {
        rebootsAnnouncedAt << int(ended.size());
        return 0;
    }
    int aboutToHandOver(Handover) override
    {
        handOversAnnouncedAt << int(ended.size());
        return 0;
    }
    void handedOverToCameraApplication() override { ++handOvers; }
    void refusedOffTheBoard() override { ++refusals; }

    // The commands that ended, the program first.
    QList<QStringList> endedCommands() const
    {
        QList<QStringList> commands;
        for (const CommandOutcome &outcome : ended)
            commands << outcome.command;
        return commands;
    }

    // A step as it ran: the commands that ended within it are ended[startedAt, endedAt).
    struct StepRecord
    {
        SectionId section;
        int startedAt;
        int endedAt = -1;
        bool succeeded = false;
    };

    QStringList lines;
    QList<QStringList> started;
    QList<CommandOutcome> ended;
    QList<PlannedStep> plan;
    QList<StepRecord> steps;
    // How many commands had ended when each was announced.
    QList<int> rebootsAnnouncedAt;
    QList<int> handOversAnnouncedAt;
    // How often the start handed over to the camera application (or tried), and refused this machine.
    int handOvers = 0;
    int refusals = 0;
};
