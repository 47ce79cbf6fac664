#pragma once

#include "plan.h"
#include "updateconfig.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The whole update as this start sees it. `recorded` is what an earlier start of the same update wrote down
// (empty when none did); the parts before the first one that still holds a due step were finished by earlier
// starts. A record that holds none of the due steps belongs to another plan and is not used; without one
// the plan's steps are numbered from `firstPart` (1 after the legacy preparation's start).
QList<PlannedStep> wholeUpdate(const QList<PlannedStep> &recorded, const StartPlan &plan, int firstPart);

// The record of the whole update in the result file, tied to the update's "FromVersion" so that a record
// left by an earlier update is not taken for this one. Readers that do not know the key keep it as it is.
namespace UpdatePartsRecord {
extern const QString kKey;
QJsonObject toJson(const QList<PlannedStep> &steps, const QJsonValue &fromVersion);
// The recorded steps, none finished; empty when there is no record for `fromVersion` or it is not whole.
QList<PlannedStep> read(const QJsonObject &result);
} // namespace UpdatePartsRecord
