#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One thing the preview found: an error would break the board, loop or never run; a warning is worth a
// look before the payload ships; an info explains, and never fails a run.
struct Finding
{
    enum class Severity
    {
        Error,
        Warning,
        Info
    };

    Severity severity = Severity::Error;
    QString code;    // stable, for a release pipeline: "kernel-package-missing", "config-unknown-key", ...
    QString file;    // the payload file or folder it concerns, relative to the payload; empty for the run
    QString key;     // where in a JSON file: a JSON pointer ("/Kernel/NeedUpdate"); empty otherwise
    int line = 0;    // 1-based, where the file has lines; 0: none
    int column = 0;  // 1-based, with line
    int start = 0;   // the start of the tool it happened in; 0: found before any start
    QString section; // the configuration section whose failure it explains; empty for none
    QString message;
    // The code of an earlier finding this one only follows from: folded under it, shown with --verbose,
    // and never counted; empty for a finding of its own.
    QString echoOf;
    // Accepted in the baseline the run was given: reported, but never counted and never failing the run.
    bool accepted = false;
    // In a run over several versions, those a board may come from for which it holds, as they are named
    // ("1.1.4", "no result file"); empty in a run over one, and for a file that no version installs.
    QStringList versions;

    Finding at(const QString &pointer) const
    {
        Finding located = *this;
        located.key = pointer;
        return located;
    }
    Finding atPosition(int lineNumber, int columnNumber) const
    {
        Finding located = *this;
        located.line = lineNumber;
        located.column = columnNumber;
        return located;
    }
    Finding inStart(int number) const
    {
        Finding located = *this;
        located.start = number;
        return located;
    }
    Finding echoing(const QString &cause) const
    {
        Finding folded = *this;
        folded.echoOf = cause;
        return folded;
    }
    bool isEcho() const { return !echoOf.isEmpty(); }
    // What fails a run: a finding of its own that no baseline accepts.
    bool counts() const { return !isEcho() && !accepted; }
    Finding explaining(const QString &sectionName) const
    {
        Finding located = *this;
        located.section = sectionName;
        return located;
    }
};

using Findings = QList<Finding>;

// What a finding explains when it is about the legacy preparation rather than a section.
inline const QString kLegacyPreparationPart = QStringLiteral("legacy preparation");

inline Finding error(const QString &code, const QString &file, const QString &message)
{
    return {Finding::Severity::Error, code, file, {}, 0, 0, 0, {}, message, {}, false, {}};
}

inline Finding warning(const QString &code, const QString &file, const QString &message)
{
    return {Finding::Severity::Warning, code, file, {}, 0, 0, 0, {}, message, {}, false, {}};
}

inline Finding info(const QString &code, const QString &file, const QString &message)
{
    return {Finding::Severity::Info, code, file, {}, 0, 0, 0, {}, message, {}, false, {}};
}
