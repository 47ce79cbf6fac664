/*
 * Judges a shell script without running it, in the order in which the board would stumble over it:
 * the first bytes and the "#!" line as the kernel sees them, the line endings, and last the
 * shell's grammar. checkScript returns at the first obstacle, so a script gets at most one
 * finding. interpreterOf picks dash or bash from the "#!" line, parseComplaint lets that shell
 * parse the file, and syntaxError turns the complaint into a finding. The early checks read
 * `content` while the shell reads `path`, so both must hold the same text.
 */
#include "scriptchecks.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

const QByteArray kByteOrderMark("\xef\xbb\xbf");
// A parse of a script of at most a few hundred KiB takes milliseconds; the bound is for a shell that hangs.
constexpr int kParseLimitMs = 30000;

// An empty `path` means the "#!" line names nothing; a path with an empty `shell` means a script
// that is not parsed here.
struct Interpreter
{
    QString path;  // as the "#!" line names it
    QString shell; // "dash" or "bash" for the shells the preview parses with; empty for any other
};

// "#!/bin/sh -e" gives /bin/sh and dash; "#!/usr/bin/env bash" gives bash.
Interpreter interpreterOf(const QByteArray &firstLine)
{
    // Empty parts are skipped, so "#! /bin/sh" with a blank after the mark is read like
    // "#!/bin/sh".
    const QStringList words = QString::fromUtf8(firstLine.mid(2))
                                  .split(QRegularExpression(QStringLiteral("[ \t]+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    const QString &program = words.first();
    // With env the second word names the program, while `path` stays env itself. An option in that
    // place, as in "env -S bash", matches no shell, and the script is then reported as not judged.
    const QString name =
        words.size() > 1 && (program == QLatin1String("/usr/bin/env") || program == QLatin1String("/bin/env"))
            ? words.at(1)
            : program.section(QLatin1Char('/'), -1);
    static const QStringList shellFolders{QStringLiteral("/bin/"), QStringLiteral("/usr/bin/")};
    // The program must lie directly in one of the folders: /usr/bin/bash does, /usr/local/bin/bash
    // and /usr/bin/x/bash do not.
    const bool inShellFolder =
        std::any_of(shellFolders.begin(), shellFolders.end(), [&](const QString &folder) {
            return program.startsWith(folder) && !program.mid(folder.size()).contains(QLatin1Char('/'));
        });
    if (!inShellFolder)
        return {program, {}};
    if (name == QLatin1String("sh") || name == QLatin1String("dash"))
        return {program, QStringLiteral("dash")};
    if (name == QLatin1String("bash"))
        return {program, QStringLiteral("bash")};
    return {program, {}};
}

// The first line the shell names in its complaint: "rc.local: 3: Syntax error: ..." (dash) or
// "rc.local: line 3: syntax error ..." (bash).
int lineOfComplaint(const QString &complaint)
{
    static const QRegularExpression line(QStringLiteral(": (?:line )?(\\d+): "));
    const QRegularExpressionMatch match = line.match(complaint);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The shell's complaint without the path it was given, which is the preview's copy, not the board's file.
std::optional<QString> parseComplaint(const QString &shell, const QString &path)
{
    const QString program = QStandardPaths::findExecutable(shell);
    // No complaint is also the answer when this machine lacks the shell or the parse does not
    // finish, so an empty result does not prove that the script was parsed.
    if (program.isEmpty())
        return std::nullopt;
    QProcess parse;
    // Shells complain on standard error; merging the channels lets readAll() below pick that up.
    parse.setProcessChannelMode(QProcess::MergedChannels);
    parse.setStandardInputFile(QProcess::nullDevice());
    parse.start(program, {QStringLiteral("-n"), path});
    // This is false as well when the shell could not be started. After kill() the second wait lets
    // the process end before QProcess is destroyed.
    if (!parse.waitForFinished(kParseLimitMs)) {
        parse.kill();
        parse.waitForFinished();
        return std::nullopt;
    }
    // Both tests are needed: the exit code has a meaning only if the shell was not ended by a
    // signal.
    if (parse.exitStatus() == QProcess::NormalExit && parse.exitCode() == 0)
        return std::nullopt;
    QString complaint = QString::fromLocal8Bit(parse.readAll()).trimmed();
    if (complaint.startsWith(path))
        complaint = complaint.mid(path.size());
    // split() gives at least one item even for empty output, so first() is valid here.
    return complaint.split(QLatin1Char('\n')).first();
}

Finding syntaxError(const QString &file, const Interpreter &interpreter, const QString &complaint)
{
    const Finding finding =
        error(QStringLiteral("script-syntax-error"), file,
              QStringLiteral("%1 -n%2: %3 cannot run it on the board; fix the line it names")
                  .arg(interpreter.shell, complaint, interpreter.path));
    // The shells name a line but no column, so the finding points at column 1.
    const int line = lineOfComplaint(complaint);
    return line > 0 ? finding.atPosition(line, 1) : finding;
}

} // namespace

bool looksLikeScript(const QByteArray &content)
{
    // A byte-order mark counts as a script, so that such a file reaches checkScript and is
    // reported there.
    if (content.startsWith("#!") || content.startsWith(kByteOrderMark))
        return true;
    // Compiled programs have NUL bytes in their header and text has none, so the first 512 bytes
    // are enough to tell. Empty content is no script.
    const QByteArray head = content.left(512);
    return !head.isEmpty() && !head.contains('\0');
}

Findings checkScript(const QString &file, const QString &path, const QByteArray &content)
{
    // This comes before the "#!" test, which such a file fails too, but with advice that would not
    // help: its "#!" line is there, only behind the mark.
    if (content.startsWith(kByteOrderMark))
        return {
            error(QStringLiteral("script-no-interpreter"), file,
                  QStringLiteral("begins with a byte-order mark before its #! line, so the kernel sees no #! "
                                 "and cannot run it (\"Exec format error\"); save it as UTF-8 without a BOM"))
                .atPosition(1, 1)};
    if (!content.startsWith("#!"))
        return {error(QStringLiteral("script-no-interpreter"), file,
                      QStringLiteral("has no #! line first, so the kernel cannot run it (\"Exec format "
                                     "error\"); begin it with #!/bin/sh"))
                    .atPosition(1, 1)};
    const qsizetype firstEnd = content.indexOf('\n');
    const QByteArray firstLine = content.left(firstEnd < 0 ? content.size() : firstEnd);
    const qsizetype crlf = content.indexOf("\r\n");
    // The line endings must be judged before interpreterOf, which splits at spaces and tabs alone
    // and would keep the "\r" as part of the shell's name.
    if (crlf >= 0) {
        const int line = int(content.left(crlf).count('\n')) + 1;
        const QString consequence =
            line == 1 ? QStringLiteral("the kernel looks for the interpreter \"%1\\r\", which no board has")
                            .arg(QString::fromUtf8(firstLine.chopped(1).mid(2)).trimmed())
                      : QStringLiteral("the board's shell reads the \"\\r\" as part of each line");
        return {error(QStringLiteral("line-endings-crlf"), file,
                      QStringLiteral("Windows line endings (CRLF): %1; save it with LF endings (dos2unix)")
                          .arg(consequence))
                    .atPosition(line, int(crlf - (content.lastIndexOf('\n', crlf) + 1)) + 1)};
    }
    const Interpreter interpreter = interpreterOf(firstLine);
    // A bare "#!" ends here too, as its path is empty.
    if (!interpreter.path.startsWith(QLatin1Char('/')))
        return {
            error(QStringLiteral("script-no-interpreter"), file,
                  QStringLiteral("its #! line names no interpreter by its full path (\"%1\"), so the kernel "
                                 "cannot run it; begin it with #!/bin/sh")
                      .arg(QString::fromUtf8(firstLine)))
                .atPosition(1, 1)};
    if (interpreter.shell.isEmpty())
        return {
            warning(QStringLiteral("script-not-judged"), file,
                    QStringLiteral("a script for %1, which the preview does not read: make sure the board "
                                   "has %1 and that the script runs there")
                        .arg(interpreter.path))
                .atPosition(1, 1)};
    const std::optional<QString> complaint = parseComplaint(interpreter.shell, path);
    if (!complaint)
        return {};
    return {syntaxError(file, interpreter, *complaint)};
}
