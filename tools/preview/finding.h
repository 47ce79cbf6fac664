#pragma once

#include <QList>
#include <QString>

// One thing the preview found: an error would break the board, loop or never run; a warning is worth a
// look before the payload ships.
struct Finding
{
    enum class Severity
    {
        Error,
        Warning
    };

    Severity severity = Severity::Error;
    QString code; // stable, for a release pipeline: "kernel-package-missing", "command-repeated", ...
    QString file; // the payload file or folder it concerns, relative to the payload; empty for the run
    QString message;
};

using Findings = QList<Finding>;

inline Finding error(const QString &code, const QString &file, const QString &message)
{
    return {Finding::Severity::Error, code, file, message};
}

inline Finding warning(const QString &code, const QString &file, const QString &message)
{
    return {Finding::Severity::Warning, code, file, message};
}
