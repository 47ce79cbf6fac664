#pragma once

#include "plan.h"
#include "sections.h"

#include <QList>
#include <QStringList>

// A section by its name in the configuration, which a test's table must give right.
inline SectionId sectionOf(const QString &name)
{
    const std::optional<SectionId> id = sectionNamed(name);
    if (!id)
        qFatal("no section %s", qPrintable(name));
    return *id;
}

// "Kernel:1" is a step of one command; "Lib:500@1" one in the update's second start; "Kernel:1@0!" one
// that an earlier start of the update finished.
inline QList<PlannedStep> stepsOf(const QStringList &words)
{
    QList<PlannedStep> steps;
    for (const QString &word : words) {
        const QString commands = word.section(':', 1).section('@', 0, 0).remove('!');
        steps.append({sectionOf(word.section(':', 0, 0)), commands.toInt(),
                      word.section('@', 1).remove('!').toInt(), word.endsWith('!')});
    }
    return steps;
}
