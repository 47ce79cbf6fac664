#pragma once

#include "finding.h"

#include <QByteArray>
#include <QString>

// sysctl.conf as `sysctl -p` reads it on the board (procps-ng 4.0): blank lines and lines beginning with
// "#" or ";" are skipped, a leading "-" only keeps a failure quiet, and every other line must be
// "key = value". A line it rejects, or one that sets nothing, is a finding of its own; so is a file of no
// bytes, which takes the board's settings away when it is copied over /etc/sysctl.conf.
Findings checkSysctl(const QString &file, const QByteArray &content);
