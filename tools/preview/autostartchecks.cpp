/*
 * Judges the bytes of one desktop entry against a description of the board and reports why nothing
 * would start at log-in. checkAutostart() parses the content into an Entry and hands it to two
 * independent checks: skipReason() walks the autostart's conditions and stops at the first that
 * applies, and programNotFound() looks at the command line. Both ask foundOnTheBoard(), which
 * answers from the AutostartSession passed in and reads no file system. Positions in findings come
 * from the line numbers that parse() stores with each value.
 */
#include "autostartchecks.h"

#include "commandline.h"

#include <QHash>
#include <QProcess>

namespace {

const QString kMainGroup = QStringLiteral("Desktop Entry");
// The session's own PATH holds none of the application directory.
const QString kUvcGadgetOnTheBoard = QStringLiteral("/usr/local/bin/uvc-gadget");

struct Entry
{
    struct Value
    {
        QString text;
        int line = 0;
    };

    bool hasMainGroup = false;
    QHash<QString, Value> keys; // of the [Desktop Entry] group; of a key written twice, the last

    Value value(const QString &key) const { return keys.value(key); }
    bool has(const QString &key) const { return keys.contains(key); }
    // Desktop entries write booleans as true and false; the session's key file reader also takes 1 and 0.
    bool isTrue(const QString &key) const
    {
        const QString text = value(key).text;
        return text == QLatin1String("true") || text == QLatin1String("1");
    }
    // Not the opposite of isTrue(): an absent key or any other text is neither, so a check for
    // false leaves the default case alone.
    bool isFalse(const QString &key) const
    {
        const QString text = value(key).text;
        return text == QLatin1String("false") || text == QLatin1String("0");
    }
    QStringList list(const QString &key) const
    {
        return value(key).text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
};

Entry parse(const QByteArray &content)
{
    Entry entry;
    QString group;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype number = 0; number < lines.size(); ++number) {
        const QString line = QString::fromUtf8(lines.at(number)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            entry.hasMainGroup = entry.hasMainGroup || group == kMainGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Passes over lines without an equals sign (-1), lines with an empty key (0), and keys of
        // other groups or ahead of the first header, where group is still empty.
        if (group != kMainGroup || equals <= 0)
            continue;
        // Cut at the first equals sign, so Exec=tool --mode=auto keeps --mode=auto in its value.
        // The loop counts from 0, the stored line from 1.
        entry.keys.insert(line.left(equals).trimmed(), {line.mid(equals + 1).trimmed(), int(number) + 1});
    }
    return entry;
}

// Three answers, because both callers report a problem on No alone: a program that cannot be
// judged must not turn into an error.
enum class Found
{
    Yes,
    No,
    NotKnown // a program of the board that the preview has no list of
};

// Where the session looks for a program: an absolute path as it stands, a bare name in its PATH, a
// relative path from the session's folder (the home folder), where the board has nothing of the payload.
Found foundOnTheBoard(const QString &program, const AutostartSession &session)
{
    // The slash at the end keeps a neighbour such as /opt/app2/x from passing as a file of
    // /opt/app.
    const QString payloadPrefix = session.applicationDir + QLatin1Char('/');
    const QString name = program.section(QLatin1Char('/'), -1);
    const bool ofTheUpdate = name == kProgramName || name == QLatin1String("Tarvex");
    if (program.startsWith(QLatin1Char('/'))) {
        // With /opt/app as the folder, /opt/app/Driver/x is looked up in the payload list as
        // Driver/x. The two programs count as present here even where that list leaves them out.
        if (program == payloadPrefix + kProgramName || program == payloadPrefix + QLatin1String("Tarvex") ||
            (program.startsWith(payloadPrefix) &&
             session.payloadFiles.contains(program.mid(payloadPrefix.size()))))
            return Found::Yes;
        if (program == kUvcGadgetOnTheBoard)
            return session.installsUvcGadget ? Found::Yes : Found::No;
        // The || binds before the ?:, so a path inside the application folder that nothing above
        // matched, or one of the two programs in another folder, is a definite No, while
        // /usr/bin/env is NotKnown.
        return ofTheUpdate || program.startsWith(payloadPrefix) ? Found::No : Found::NotKnown;
    }
    if (program.contains(QLatin1Char('/')))
        return Found::No;
    if (name == QLatin1String("uvc-gadget") && session.installsUvcGadget)
        return Found::Yes;
    return ofTheUpdate ? Found::No : Found::NotKnown;
}

// Named by the key that makes the autostart skip the entry, at its line where it has one.
Finding skipped(const QString &file, const Entry &entry, const QString &key, const QString &why)
{
    const Finding finding =
        error(
            QStringLiteral("desktop-entry-skipped"), file,
            QStringLiteral("the session's autostart skips this entry: %1; nothing starts at log-in").arg(why))
            .at(key);
    const int line = entry.value(key).line;
    return line > 0 ? finding.atPosition(line, 1) : finding;
}

// OnlyShowIn and NotShowIn, against the board's session; with no session known a warning says what to
// give.
std::optional<Finding> shownInTheSession(const QString &file, const Entry &entry,
                                         const AutostartSession &session)
{
    for (const QString &key : {QStringLiteral("OnlyShowIn"), QStringLiteral("NotShowIn")}) {
        if (!entry.has(key))
            continue;
        const QStringList listed = entry.list(key);
        const bool only = key == QLatin1String("OnlyShowIn");
        // Same code as a real skip, but a warning. Returned at the first of the two keys present,
        // so an entry with both gets one finding.
        if (session.desktops.isEmpty()) {
            Finding unknown = warning(QStringLiteral("desktop-entry-skipped"), file,
                                      QStringLiteral("%1=%2: the entry starts %3 those desktops; give the "
                                                     "board's session with --session-desktop to judge it")
                                          .arg(key, entry.value(key).text, only ? "only in" : "in all but"));
            return unknown.at(key).atPosition(entry.value(key).line, 1);
        }
        const bool listsSession =
            std::any_of(session.desktops.begin(), session.desktops.end(),
                        [&listed](const QString &desktop) { return listed.contains(desktop); });
        // Skips in two of the four cases: OnlyShowIn without a match and NotShowIn with one. For a
        // session of ubuntu and GNOME, OnlyShowIn=GNOME; compares true with true and passes, while
        // NotShowIn=GNOME; compares false with true and skips.
        if (only != listsSession)
            return skipped(file, entry, key,
                           QStringLiteral("%1=%2 and the board's session is %3; remove the key")
                               .arg(key, entry.value(key).text, session.desktops.join(QLatin1Char(':'))));
    }
    return std::nullopt;
}

// The reasons the autostart passes over an entry, the first that applies.
std::optional<Finding> skipReason(const QString &file, const Entry &entry, const AutostartSession &session)
{
    // Comes first because without the group no key is read, and the finding would blame a missing
    // Type instead.
    if (!entry.hasMainGroup)
        return skipped(file, entry, QStringLiteral("[Desktop Entry]"),
                       QStringLiteral("it has no [Desktop Entry] group"));
    if (!entry.has(QStringLiteral("Type")))
        return skipped(file, entry, QStringLiteral("Type"),
                       QStringLiteral("it has no Type= key, and only entries of Type=Application are "
                                      "started; add Type=Application"));
    if (entry.value(QStringLiteral("Type")).text != QLatin1String("Application"))
        return skipped(file, entry, QStringLiteral("Type"),
                       QStringLiteral("Type=%1, and only entries of Type=Application are started")
                           .arg(entry.value(QStringLiteral("Type")).text));
    if (entry.isTrue(QStringLiteral("Hidden")))
        return skipped(file, entry, QStringLiteral("Hidden"),
                       QStringLiteral("Hidden=true marks it as removed; remove the key"));
    if (entry.isFalse(QStringLiteral("X-GNOME-Autostart-enabled")))
        return skipped(
            file, entry, QStringLiteral("X-GNOME-Autostart-enabled"),
            QStringLiteral("X-GNOME-Autostart-enabled=false turns its autostart off; remove the key"));
    // The warning for an unknown session ends the search here too, so TryExec is not looked at in
    // that case.
    if (const std::optional<Finding> notShown = shownInTheSession(file, entry, session))
        return notShown;
    if (entry.has(QStringLiteral("TryExec"))) {
        const Entry::Value tryExec = entry.value(QStringLiteral("TryExec"));
        // The whole value is taken as one path, unlike Exec, which is split into words. NotKnown,
        // say for python3, raises nothing.
        if (foundOnTheBoard(tryExec.text, session) == Found::No)
            return skipped(
                file, entry, QStringLiteral("TryExec"),
                QStringLiteral("TryExec=%1 is not found on the board (%2)")
                    .arg(tryExec.text, tryExec.text.startsWith(QLatin1Char('/'))
                                           ? QStringLiteral("no such file there")
                                           : QStringLiteral("the session's PATH does not hold it")));
    }
    return std::nullopt;
}

// The tool started by another path than its own: the session does not find it. Another program is the
// auto-mode check's.
std::optional<Finding> programNotFound(const QString &file, const Entry &entry,
                                       const AutostartSession &session)
{
    const Entry::Value exec = entry.value(QStringLiteral("Exec"));
    const QStringList words = QProcess::splitCommand(exec.text);
    // No finding when Exec is absent or empty, names another program, or gives a path where the
    // tool does lie. The tool's bare name goes on to the error, since foundOnTheBoard() answers No
    // for it.
    if (words.isEmpty() || words.first().section(QLatin1Char('/'), -1) != kProgramName ||
        foundOnTheBoard(words.first(), session) != Found::No)
        return std::nullopt;
    return error(QStringLiteral("desktop-entry-program-not-found"), file,
                 QStringLiteral("Exec starts %1, but the tool lies in %2 on the board%3: nothing starts at "
                                "log-in; write Exec=%2 %4")
                     .arg(words.first(), session.applicationDir + QLatin1Char('/') + kProgramName,
                          words.first().startsWith(QLatin1Char('/'))
                              ? QString()
                              : QStringLiteral(", which the session's PATH does not hold"),
                          autoModeArguments().join(QLatin1Char(' '))))
        .at(QStringLiteral("Exec"))
        .atPosition(exec.line, 1);
}

} // namespace

Findings checkAutostart(const QString &file, const QByteArray &content, const AutostartSession &session)
{
    const Entry entry = parse(content);
    Findings findings;
    if (const std::optional<Finding> reason = skipReason(file, entry, session))
        findings << *reason;
    if (const std::optional<Finding> notFound = programNotFound(file, entry, session))
        findings << *notFound;
    return findings;
}
