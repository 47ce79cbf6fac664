#pragma once

#include "commandrunner.h"
#include "updatelog.h"

#include <QList>
#include <QString>
#include <QStringList>

// Listens to an update in place of the window and keeps what it was told, in order.
class UpdateRecorder : public UpdateLog
{
public:
    void line(const QString &text) override { lines << text; }
    void commandStarted(const QStringList &command) override { started << command; }
    void commandEnded(const QStringList &, const CommandOutcome &outcome) override { ended << outcome; }

    // The commands that ended, the program first.
    QList<QStringList> endedCommands() const
    {
        QList<QStringList> commands;
        for (const CommandOutcome &outcome : ended)
            commands << outcome.command;
        return commands;
    }

    QStringList lines;
    QList<QStringList> started;
    QList<CommandOutcome> ended;
};
