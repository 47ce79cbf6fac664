#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The system's journal (journald), beside the tool's own journal file: every event goes there too as a
// structured entry (SYSLOG_IDENTIFIER=update_check, MESSAGE in words, MESSAGE_ID of its type,
// UPDATE_CHECK_* fields), so that
// `journalctl -t update_check` shows the update and a log shipper carries it off the board. The file stays
// the record that survives a reboot: a board's journald may keep nothing.
namespace SystemJournal {

// An event as journald gets it: the journal's line whole, its type's MESSAGE_ID, its words and priority.
struct Entry
{
    QJsonObject event;
    const char *messageId;
    QString message;
    int priority;
};

// Hands the event to journald without waiting for it: a journald that is stuck or missing never holds the
// update up, and without one nothing is said.
void send(const Entry &entry);

// Waits, at most `limitMs`, until the events handed over so far have reached journald or been given up;
// called before syncs, reboots and hand-overs.
void drain(int limitMs);

// The entry's fields, each "NAME=value", as they are sent.
QList<QByteArray> fieldsOf(const Entry &entry);

} // namespace SystemJournal
