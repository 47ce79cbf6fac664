#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

// The helpers the preview runs the tool with: the sandbox script, the recording sudo and the tool itself.
struct Helpers
{
    QString sandbox;
    QString fakeSudo;
    QString tool;
};

struct StateChange
{
    QString file;
    QString key;       // a dotted path into the object: "Kernel.NeedUpdate"
    QJsonValue before; // undefined when the key was not there
    QJsonValue after;
};

struct Start
{
    enum class Ending
    {
        Reboot,
        HandOver,
        StaysOpen,
        Exit
    };

    int number = 0;
    Ending ending = Ending::Exit;
    int exitCode = 0;     // for Exit
    bool crashed = false; // for Exit: ended by a signal
    QStringList logLines;
    QList<QStringList> commands; // as run, "sudo" first
    QList<StateChange> changes;
    QList<QJsonObject> journalEvents;
    QString debugOutput;
};

// A simulated board holding a private copy of the payload as its application folder, seen by the tool
// as /usr/local/Pellavo beside the result file, as on the board. Every start of the tool runs inside the
// sandbox in auto mode; the recording sudo ends the tool at a reboot as a real one would.
class BoardRun
{
public:
    // The folder the board runs the tool from, where its desktop entry starts it.
    static const QString kAppDir;
    // A tool still running this long after its last command stays open on the board.
    static constexpr int kIdleLimitMs = 5000;

    explicit BoardRun(const Helpers &helpers);

    // Checks that the sandbox can start here at all; the reason when it cannot.
    QString sandboxProblem() const;
    // Puts the payload, the tool and the result file in place; the reason when that failed.
    QString prepare(const QString &payloadDir, const QByteArray &resultFile);
    Start runStart(int number);

private:
    QString devicePath(const QString &name) const;
    QString pellavoDir() const;
    QJsonObject readState(const QString &name) const;
    void writeSudoRules() const;
    // False when the tool was still running kIdleLimitMs after its last command, and was ended.
    bool waitForToolEnd(QProcess &process, const QString &sudoLog) const;

    Helpers m_helpers;
    QTemporaryDir m_root;
};
