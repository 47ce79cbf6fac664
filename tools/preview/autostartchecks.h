#pragma once

#include "finding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The tool's desktop entry as the session's autostart reads it at log-in (the XDG autostart rules): an
// entry it skips, or whose program it does not find, starts nothing.
struct AutostartSession
{
    QStringList desktops;           // the board's session, as XDG_CURRENT_DESKTOP names it; empty: not known
    QString applicationDir;         // where the tool and the payload lie on the board
    QStringList payloadFiles;       // the payload's files, relative to it, that the board gets there
    bool installsUvcGadget = false; // Driver/uvc-gadget, which lands in /usr/local/bin
};

Findings checkAutostart(const QString &file, const QByteArray &content, const AutostartSession &session);
