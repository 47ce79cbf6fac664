#pragma once

#include "report.h"

#include <QByteArray>

// The report as a pipeline shows it natively. Echoes are left out but with --verbose; findings accepted in
// the baseline are kept, marked as such, and fail nothing.

// A SARIF 2.1.0 log, as code-scanning services read it: every check a rule with its description, every
// finding a result with its file (relative to the payload, the PAYLOAD base), line and column.
QByteArray sarifLog(const Preview &preview, bool verbose);

// JUnit XML: a test case for each check and file it found something in, failed by the findings at or above
// the level the run fails on, and a passing test case for each check that found nothing.
QByteArray junitXml(const Preview &preview, bool failOnWarning, bool verbose);
