#pragma once

// Runs the preview as a release engineer does, on payloads made from a copy of the sample update.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace PreviewRun {

struct Outcome
{
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

inline Outcome run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(PREVIEW_EXECUTABLE), arguments);
    // The preview bounds each start of the tool by what the tool does; a preview that hangs is ended by
    // the test's own watchdog.
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

inline void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void copySamplePayload(const QString &to)
{
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(SAMPLE_PAYLOAD_DIR "/."), to});
    if (!copy.waitForFinished() || copy.exitCode() != 0)
        qFatal("cannot copy the sample payload from %s", SAMPLE_PAYLOAD_DIR);
}

inline QJsonObject parseReport(const Outcome &outcome)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(outcome.output, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON (%s): %s %s", qPrintable(error.errorString()), outcome.output.constData(),
                 outcome.errors.constData());
    return document.object();
}

} // namespace PreviewRun
