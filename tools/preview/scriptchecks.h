#pragma once

#include "finding.h"

#include <QByteArray>
#include <QString>

// A script the board runs (rc.local at boot, uvc-gadget when it is one), judged as the board reads it:
// the kernel by its "#!" line, the board's own shell by its grammar (dash -n for /bin/sh, bash -n where the
// "#!" says bash: parsed only, never run). `file` names it in the findings; `path` is where it lies.
Findings checkScript(const QString &file, const QString &path, const QByteArray &content);

// Whether `content` reads as a script rather than a program: text, or a "#!" line.
bool looksLikeScript(const QByteArray &content);
