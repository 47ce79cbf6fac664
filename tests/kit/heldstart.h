#pragma once

#include "checkrunenvdialog.h"

#include <QTimer>

// Holds the dialog's start-up flow back, so that a test drives only the part it checks. Call it right
// after constructing the dialog.
inline void holdStartBack(CheckRunEnvDialog &dialog)
{
    if (auto *startTimer = dialog.findChild<QTimer *>(QStringLiteral("startCheckTimer")))
        startTimer->stop();
}
