#pragma once

#include "journalreasoning.h"

#include <QJsonObject>
#include <QString>

// `update_check --journal` prints what happened on a board for a service engineer (journalreasoning.h), as
// text or as JSON; the JSON holds the same as the text, the next start's plan with each job's steps as
// command lines included.
namespace JournalReport {

// Goes up whenever a field of the JSON form changes meaning or goes; new fields may appear without it.
constexpr int kSchemaVersion = 1;

QJsonObject toJson(const Summary &summary);
// With `options.verbose`, each start's commands and each step of the next start's plan.
QString text(const Summary &summary, const Options &options);
// `update_check --status`: one line of key=value pairs, as fleet inventory scripts read them (a value with
// a blank, a quote or a backslash in double quotes, with backslashes before those two), and the same as JSON.
QString statusLine(const BoardStatus &status);
QJsonObject statusJson(const BoardStatus &status);

// The closing paragraph alone: what the next start will do, with its plan.
QString nextStartText(const NextStart &next, bool verbose, bool colour = false);

} // namespace JournalReport
