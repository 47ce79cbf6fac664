/*
 * Starts the program FAKE_SUDO_EXECUTABLE as a child process and judges it from outside, by its
 * exit status, its output, the log line it leaves and the files it touches. Both sides share a
 * temporary folder, and environment() hands over the paths of sudo.log and rules.json in it. A
 * test therefore writes its rules and sets m_languageVariables first, then makes the call, and
 * only then reads log(). callFakeSudo() covers a call from start to end; tests that need a shell
 * around the call, or must act while it runs, drive a QProcess of their own.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

// The stand-in for sudo that every test of the tool relies on: its record of each call and what each kind
// of rule makes a call do.
class tst_FakeSudo : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each of its data rows, so no
    // row sees the log, the rules or the call count of another.
    void init();
    void recordKeepsEachArgument_data();
    void recordKeepsEachArgument();
    void ruleDecidesWhatTheCallDoes_data();
    void ruleDecidesWhatTheCallDoes();
    void sleepRuleWaitsBeforeAnswering();
    void waitRuleHoldsTheCallUntilItsFileIsThere();
    void onCallRuleAppliesToThatCallOnly();
    void performRunsTheCommandOnTheMappedFolder_data();
    void performRunsTheCommandOnTheMappedFolder();
    void endCallerEndsTheCallingTool();
    void languageRuleSpeaksTheCallsLanguage_data();
    void languageRuleSpeaksTheCallsLanguage();
    void environmentRuleRecordsTheLanguageVariables();

private:
    // What a call left behind once it ended. callFakeSudo() fills it by position, so the order of
    // the fields matters.
    struct Call
    {
        QProcess::ExitStatus exitStatus = QProcess::NormalExit;
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
    };
    // Runs one call to its end with `input` as all of its standard input. `sandboxed` only sets
    // the variable that permits "perform"; it sets up no sandbox.
    Call callFakeSudo(const QStringList &arguments, const QByteArray &input = QByteArray(),
                      bool sandboxed = false);
    QProcessEnvironment environment(bool sandboxed = false) const;
    void writeRules(const QByteArray &rules);
    QByteArray log() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_languageVariables; // "NAME=value"; the calls get these and no other
};

void tst_FakeSudo::init()
{
    // Replacing the pointer deletes the previous folder with everything in it. The new one has no
    // rules.json until writeRules() makes it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_languageVariables.clear();
}

// The fake sudo's log and rules in this test's folder; "perform" runs only when `sandboxed`.
QProcessEnvironment tst_FakeSudo::environment(bool sandboxed) const
{
    // The rest of the environment is passed on, so each variable the fake sudo reacts to has to be
    // set or removed here; one inherited from the machine would otherwise change the results.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FAKE_SUDO_LOG"), m_dir->filePath(QStringLiteral("sudo.log")));
    environment.insert(QStringLiteral("FAKE_SUDO_RULES"), m_dir->filePath(QStringLiteral("rules.json")));
    if (sandboxed)
        environment.insert(QStringLiteral("FAKE_SUDO_SANDBOXED"), QStringLiteral("1"));
    else
        environment.remove(QStringLiteral("FAKE_SUDO_SANDBOXED"));
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        environment.remove(QLatin1String(name));
    // Splits at the first "=" only: "LANG=de_DE.UTF-8" gives the name "LANG" and the value
    // "de_DE.UTF-8", and a further "=" would stay in the value.
    for (const QString &variable : m_languageVariables)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    return environment;
}

tst_FakeSudo::Call tst_FakeSudo::callFakeSudo(const QStringList &arguments, const QByteArray &input,
                                              bool sandboxed)
{
    QProcess process;
    process.setProcessEnvironment(environment(sandboxed));
    process.start(QStringLiteral(FAKE_SUDO_EXECUTABLE), arguments);
    process.write(input);
    // Closes the pipe once `input` is written, so a call that asks a question meets the end of
    // input instead of waiting for an answer for ever.
    process.closeWriteChannel();
    // Bounded by the test's watchdog, not by a clock.
    process.waitForFinished(-1);
    return {process.exitStatus(), process.exitCode(), process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// A failed QVERIFY here marks the test as failed but returns only from this helper, so the calling
// test still goes on. The file is flushed and closed on return, before a call can read it.
void tst_FakeSudo::writeRules(const QByteArray &rules)
{
    QFile file(m_dir->filePath(QStringLiteral("rules.json")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(rules) == rules.size());
}

// Empty both when there is no log yet and when nothing is in it, which lets a test poll it while a
// call is still starting.
QByteArray tst_FakeSudo::log() const
{
    QFile file(m_dir->filePath(QStringLiteral("sudo.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void tst_FakeSudo::recordKeepsEachArgument_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QStringList>("recorded");
    QTest::newRow("plain") << QList<QByteArray>{"cp", "-rf", "/opt/a", "/etc/."}
                           << QStringList{"cp", "-rf", "/opt/a", "/etc/."};
    // The double space and the empty last argument would be lost if the arguments were joined or
    // split on the way.
    QTest::newRow("spaces and an empty argument")
        << QList<QByteArray>{"sh", "-c", "echo a  b", ""} << QStringList{"sh", "-c", "echo a  b", ""};
    QTest::newRow("quotes, backslashes and a slash")
        << QList<QByteArray>{"\"quoted\"", "back\\slash", "\\\"", "a/b"}
        << QStringList{"\"quoted\"", "back\\slash", "\\\"", "a/b"};
    // The newline must be escaped in the record, as the test accepts one line only.
    QTest::newRow("control characters")
        << QList<QByteArray>{"line\nbreak", "tab\there", "\r\b\f", QByteArray("\x01\x1f\x7f")}
        << QStringList{"line\nbreak", "tab\there", "\r\b\f", QString::fromLatin1("\x01\x1f\x7f")};
    QTest::newRow("UTF-8") << QList<QByteArray>{"Kamera \xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
                                                "\xf0\x9f\x93\xb7"}
                           << QStringList{QStringLiteral("Kamera été"), QStringLiteral("日本"),
                                          QString::fromUtf8("\xf0\x9f\x93\xb7")};
    // Each byte that fits no valid sequence becomes one U+FFFD: one for the lone 0xFF, one for the
    // cut-off 0xC3, and three for ED A0 80, which encodes a surrogate and so is not valid UTF-8.
    QTest::newRow("bytes that are not UTF-8")
        << QList<QByteArray>{"a\xff", "\xc3", "\xed\xa0\x80"}
        << QStringList{QStringLiteral("a\uFFFD"), QStringLiteral("\uFFFD"),
                       QStringLiteral("\uFFFD\uFFFD\uFFFD")};
    // A call without arguments is still recorded, as an empty array.
    QTest::newRow("no argument") << QList<QByteArray>{} << QStringList{};
}

// Each argument reaches the fake sudo through a file and a shell, byte for byte: a process started with a
// list of texts could not pass bytes that are not UTF-8.
void tst_FakeSudo::recordKeepsEachArgument()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QStringList, recorded);
    // A command substitution drops trailing newlines; the "." keeps them and is cut off again.
    QByteArray script = "set --";
    // Argument i goes into a file named i, and the script gains a step that reads it and appends
    // it to the shell's argument list. The file is closed at the end of each round, so its bytes
    // are on disk before bash starts.
    for (int i = 0; i < arguments.size(); ++i) {
        QFile file(m_dir->filePath(QString::number(i)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(arguments.at(i)) == arguments.at(i).size());
        script +=
            "; a=\"$(cat '" + QFile::encodeName(file.fileName()) + "'; echo .)\"; set -- \"$@\" \"${a%.}\"";
    }
    // With `bash -c`, the first word after the script is $0, here the fake sudo. As exec replaces
    // the shell, the exit code read below is the fake sudo's own.
    script += "; exec \"$0\" \"$@\"";
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral("/bin/bash"),
                  {QStringLiteral("-c"), QString::fromUtf8(script), QStringLiteral(FAKE_SUDO_EXECUTABLE)});
    QVERIFY(process.waitForFinished(-1));
    QCOMPARE(process.exitCode(), 0);

    const QByteArray line = log();
    // Exactly one newline, at the end: one call makes one record, and a raw line break inside an
    // argument would show up here.
    QVERIFY2(line.endsWith('\n') && line.count('\n') == 1, line.constData());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QVERIFY(document.isArray());
    // Converting the expected texts to a list of variants gives both sides the same type, so the
    // comparison covers number, order and content.
    QCOMPARE(document.array().toVariantList(), QVariant(recorded).toList());
}

void tst_FakeSudo::ruleDecidesWhatTheCallDoes_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QProcess::ExitStatus>("exitStatus");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("standardOutput");
    QTest::addColumn<QByteArray>("standardError");
    const QStringList install{"apt-get", "-y", "install", "librga2"};
    const auto normal = QProcess::NormalExit;
    // Empty rules mean that the test writes no file at all. The call then succeeds and prints
    // nothing.
    QTest::newRow("no rules file") << QByteArray() << install << QByteArray() << normal << 0 << QByteArray()
                                   << QByteArray();
    // The closing bracket is missing, so the text does not parse. The exit status 3 in it must not
    // apply, and the call ends as it does without rules.
    QTest::newRow("rules file not JSON") << QByteArray("[{\"match\": [], \"exit\": 3}") << install
                                         << QByteArray() << normal << 0 << QByteArray() << QByteArray();
    // Two of the four arguments are enough, as a pattern is compared with the start of the call.
    QTest::newRow("exit status of a matching prefix")
        << QByteArray(R"([{"match": ["apt-get", "-y"], "exit": 100}])") << install << QByteArray() << normal
        << 100 << QByteArray() << QByteArray();
    QTest::newRow("a pattern longer than the call does not match")
        << QByteArray(R"([{"match": ["apt-get", "-y", "install", "librga2", "x"], "exit": 1}])") << install
        << QByteArray() << normal << 0 << QByteArray() << QByteArray();
    // "apt" is the beginning of the text "apt-get", but arguments are compared whole.
    QTest::newRow("a whole argument must match")
        << QByteArray(R"([{"match": ["apt"], "exit": 1}])") << install << QByteArray() << normal << 0
        << QByteArray() << QByteArray();
    // The first rule does not match. The second gives 4, and the third, whose empty pattern fits
    // any call, is not reached, so the status is not 5.
    QTest::newRow("the first matching rule applies")
        << QByteArray(R"([{"match": ["sync"], "exit": 9}, {"match": ["apt-get"], "exit": 4},
                         {"match": [], "exit": 5}])")
        << install << QByteArray() << normal << 4 << QByteArray() << QByteArray();
    QTest::newRow("prints with escapes")
        << QByteArray(
               R"([{"match": [], "stdout": "a \"b\"\\\n\u00e9\ud83d\udcf7", "stderr": "E: locked\n"}])")
        << install << QByteArray() << normal << 0 << QByteArray("a \"b\"\\\n\xc3\xa9\xf0\x9f\x93\xb7")
        << QByteArray("E: locked\n");
    QTest::newRow("repeats a text, then prints its end")
        << QByteArray(R"([{"match": [], "stdoutRepeated": {"text": "ab\n", "times": 3}, "stdout": "end\n"}])")
        << install << QByteArray() << normal << 0 << QByteArray("ab\nab\nab\nend\n") << QByteArray();
    // The signal takes precedence over the exit status 1 in the same rule. On Unix, QProcess
    // reports such an end as CrashExit with the signal's number, 9, as the exit code.
    QTest::newRow("dies by a signal")
        << QByteArray(R"([{"match": ["apt-get"], "signal": 9, "exit": 1}])") << install << QByteArray()
        << QProcess::CrashExit << 9 << QByteArray() << QByteArray();
    QTest::newRow("a question answered")
        << QByteArray(R"([{"match": [], "askQuestion": true}])") << install << QByteArray("y\n") << normal
        << 0 << QByteArray("Continue? [Y/n] ") << QByteArray();
    // Nothing is written before the input is closed, so the prompt is printed and then gets no
    // answer.
    QTest::newRow("a question at end of input")
        << QByteArray(R"([{"match": [], "askQuestion": true, "exit": 1}])") << install << QByteArray()
        << normal << 1 << QByteArray("Continue? [Y/n] ") << QByteArray("no answer: end of input\n");
    // The command `true` would end with 0 if it were run, so 126 together with the message shows
    // that it was not.
    QTest::newRow("perform refused outside the sandbox")
        << QByteArray(R"([{"match": ["true"], "perform": true}])") << QStringList{"true"} << QByteArray()
        << normal << 126 << QByteArray()
        << QByteArray("fake sudo: refusing to perform a command outside the sandbox\n");
}

void tst_FakeSudo::ruleDecidesWhatTheCallDoes()
{
    QFETCH(QByteArray, rules);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QProcess::ExitStatus, exitStatus);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, standardOutput);
    QFETCH(QByteArray, standardError);
    // Leaves rules.json out altogether, which is a different case from an empty file.
    if (!rules.isEmpty())
        writeRules(rules);

    const Call call = callFakeSudo(arguments, input);

    QCOMPARE(call.exitStatus, exitStatus);
    QCOMPARE(call.exitCode, exitCode);
    QCOMPARE(call.standardOutput, standardOutput);
    QCOMPARE(call.standardError, standardError);
    // The record is the same whatever the rule does: it is there even when the call dies by a
    // signal, is refused or meets no rules.
    QCOMPARE(log(),
             QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n');
}

// Only a lower bound: a busy machine may make the call take longer, never shorter.
void tst_FakeSudo::sleepRuleWaitsBeforeAnswering()
{
    writeRules(R"([{"match": ["sync"], "sleepMs": 400, "stdout": "done"}])");
    QElapsedTimer timer;
    // Started ahead of the call, so that the whole sleep falls within the measured time.
    timer.start();

    const Call call = callFakeSudo({"sync"});

    QVERIFY2(timer.elapsed() >= 400, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(call.standardOutput, QByteArray("done"));
}

// The call is recorded at once and answers only once the file is there.
void tst_FakeSudo::waitRuleHoldsTheCallUntilItsFileIsThere()
{
    const QString file = m_dir->filePath(QStringLiteral("released"));
    writeRules(
        QStringLiteral(R"([{"match": ["sync"], "waitForFile": "%1", "stdout": "done"}])").arg(file).toUtf8());
    // callFakeSudo() returns only after the call has ended, so this test needs its own process to
    // look at the call while it is held.
    QProcess call;
    call.setProcessEnvironment(environment());
    call.start(QStringLiteral(FAKE_SUDO_EXECUTABLE), {QStringLiteral("sync")});
    QVERIFY(call.waitForStarted());
    // A log with something in it proves that the call has started and made its record. Only then
    // does the check for Running say that the rule is holding it, rather than that it has yet to
    // begin.
    QTRY_VERIFY_WITH_TIMEOUT(!log().isEmpty(), 120000);
    QCOMPARE(call.state(), QProcess::Running);

    // An empty file is enough, as the rule waits for the file to exist and not for any content.
    QFile released(file);
    QVERIFY(released.open(QIODevice::WriteOnly));
    released.close();

    QVERIFY(call.waitForFinished(120000));
    QCOMPARE(call.exitCode(), 0);
    QCOMPARE(call.readAllStandardOutput(), QByteArray("done"));
}

// The calls are counted across every run that shares the log, the one that asks included.
void tst_FakeSudo::onCallRuleAppliesToThatCallOnly()
{
    // Call 1 is not the second, so the first rule is passed over and "sync" gives 3. Call 2 gives
    // 7. Call 3 has the same arguments as call 2 but fits neither rule and gives 0, and call 4
    // gives 3 again. Call 1 counts although another rule answered it.
    writeRules(R"([{"match": [], "onCall": 2, "exit": 7}, {"match": ["sync"], "exit": 3}])");

    QCOMPARE(callFakeSudo({"sync"}).exitCode, 3);
    QCOMPARE(callFakeSudo({"dpkg", "-i", "k.deb"}).exitCode, 7);
    QCOMPARE(callFakeSudo({"dpkg", "-i", "k.deb"}).exitCode, 0);
    QCOMPARE(callFakeSudo({"sync"}).exitCode, 3);
}

// A pair maps one folder; a list of pairs several in one command, each argument by the first pair it
// starts with.
void tst_FakeSudo::performRunsTheCommandOnTheMappedFolder_data()
{
    // One flag chooses both the form of mapPrefix and the target path, so the two always belong
    // together.
    QTest::addColumn<bool>("listOfPairs");
    QTest::newRow("one pair") << false;
    QTest::newRow("a list of pairs") << true;
}

void tst_FakeSudo::performRunsTheCommandOnTheMappedFolder()
{
    QFETCH(bool, listOfPairs);
    const QString system = m_dir->filePath(QStringLiteral("system"));
    const QString staging = m_dir->filePath(QStringLiteral("staging"));
    // cp makes no parent folders, so both possible destinations have to exist before the call.
    QVERIFY(QDir().mkpath(system) && QDir().mkpath(staging));
    QFile source(m_dir->filePath(QStringLiteral("libA.so")));
    QVERIFY(source.open(QIODevice::WriteOnly) && source.write("library") == 7);
    source.close();
    const QJsonArray libraries{"/usr/lib/aarch64-linux-gnu", system};
    // The order matters: the staged path also starts with the shorter library prefix. With that
    // pair first, the copy would be sent to "staged/libA.so" below the system folder, which does
    // not exist. The pair for /opt is one that the target does not use.
    const QJsonArray map =
        listOfPairs ? QJsonArray{QJsonArray{"/usr/lib/aarch64-linux-gnu/staged", staging}, libraries,
                                 QJsonArray{"/opt", m_dir->filePath(QStringLiteral("opt"))}}
                    : libraries;
    writeRules(QJsonDocument(QJsonArray{QJsonObject{
                                 {"match", QJsonArray{"cp"}}, {"perform", true}, {"mapPrefix", map}}})
                   .toJson());

    const QString target = listOfPairs ? QStringLiteral("/usr/lib/aarch64-linux-gnu/staged/libA.so")
                                       : QStringLiteral("/usr/lib/aarch64-linux-gnu/libA.so");
    // The last argument lets "perform" through; without it the fake sudo would refuse with 126.
    const Call call = callFakeSudo({"cp", source.fileName(), target.toUtf8()}, {}, true);

    QCOMPARE(call.exitCode, 0);
    QFile copy(listOfPairs ? staging + QStringLiteral("/libA.so") : system + QStringLiteral("/libA.so"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("library"));
    // The record keeps the path as the caller gave it. Only the command that is run sees the
    // mapped one.
    QVERIFY(log().contains("\"" + target.toUtf8() + "\""));
}

// A shell named like the tool calls the fake sudo and would print after it: the reboot ends the shell
// before that, as a real one would end the tool.
void tst_FakeSudo::endCallerEndsTheCallingTool()
{
    writeRules(R"([{"match": ["reboot"], "endCaller": true}])");
    QProcess process;
    process.setProcessEnvironment(environment());
    // The outer shell replaces itself with a second one under the tool's name, so the process that
    // QProcess watches is the one to be ended. The single quotes keep the inner $0 for that second
    // shell, which gets the fake sudo's path from the last "$0". The echo after the call also
    // keeps the shell waiting as the caller, rather than handing its process over to the call.
    process.start(QStringLiteral("/bin/bash"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec -a /usr/local/Pellavo/update_check /bin/bash -c "
                                  "'\"$0\" reboot -nf; echo survived' \"$0\""),
                   QStringLiteral(FAKE_SUDO_EXECUTABLE)});
    QVERIFY(process.waitForFinished(-1));

    // The status is that of the calling shell, not of the fake sudo: the shell was killed, and
    // "survived" was never printed.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), SIGKILL);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    // The call is recorded although it ends its caller, so tests can still see that a reboot was
    // asked for.
    QCOMPARE(log(), QByteArray("[\"reboot\",\"-nf\"]\n"));
}

void tst_FakeSudo::languageRuleSpeaksTheCallsLanguage_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QByteArray>("standardError");
    const QByteArray german("Datei oder Verzeichnis nicht gefunden\n");
    const QByteArray english("No such file or directory\n");
    // Without a language variable the text under "C" is printed.
    QTest::newRow("none set") << QStringList{} << english;
    QTest::newRow("LANG") << QStringList{"LANG=de_DE.UTF-8"} << german;
    // The winning variable names C.UTF-8, so the German LANG behind it must have no effect.
    QTest::newRow("LC_MESSAGES before LANG")
        << QStringList{"LC_MESSAGES=C.UTF-8", "LANG=de_DE.UTF-8"} << english;
    QTest::newRow("LC_ALL before both")
        << QStringList{"LC_ALL=C.UTF-8", "LC_MESSAGES=de_DE.UTF-8", "LANG=de_DE.UTF-8"} << english;
    QTest::newRow("LC_ALL German") << QStringList{"LC_ALL=de_DE.UTF-8", "LANG=C"} << german;
    // LANGUAGE is a list in order of preference, and "de" is its first entry. It overrules LC_ALL
    // here because C.UTF-8 is not the plain C locale, which in the next row switches LANGUAGE off.
    QTest::newRow("LANGUAGE under C.UTF-8") << QStringList{"LC_ALL=C.UTF-8", "LANGUAGE=de:en"} << german;
    QTest::newRow("LANGUAGE not under plain C") << QStringList{"LC_ALL=C", "LANGUAGE=de"} << english;
    // The rule has no Chinese text, so the call falls back to the one under "C".
    QTest::newRow("a language without its text") << QStringList{"LANG=zh_CN.UTF-8"} << english;
}

// Stands for a program whose messages follow gettext's choice of language, as cp's and apt-get's do.
void tst_FakeSudo::languageRuleSpeaksTheCallsLanguage()
{
    QFETCH(QStringList, variables);
    QFETCH(QByteArray, standardError);
    writeRules(R"([{"match": ["cp"], "stderrByLanguage": {"de": "Datei oder Verzeichnis nicht gefunden\n",
                                                           "C": "No such file or directory\n"}, "exit": 1}])");
    // Has to be set before the call, as environment() reads the list when the process is set up.
    m_languageVariables = variables;

    const Call call = callFakeSudo({"cp", "-rf", "/missing", "/opt/."});

    QCOMPARE(call.exitCode, 1);
    QCOMPARE(call.standardError, standardError);
}

// One line a call, with the variables that are set and without those that are not.
void tst_FakeSudo::environmentRuleRecordsTheLanguageVariables()
{
    const QString records = m_dir->filePath(QStringLiteral("environments.jsonl"));
    writeRules(QJsonDocument(QJsonArray{QJsonObject{{"match", QJsonArray{}}, {"recordEnvironment", records}}})
                   .toJson());

    m_languageVariables = QStringList{"LC_ALL=C.UTF-8", "LANG=de_DE.UTF-8"};
    QCOMPARE(callFakeSudo({"cp", "-rf", "a b", "/opt/."}).exitCode, 0);
    // Replaces the list instead of adding to it, so LC_ALL and LANG must be absent from the second
    // record.
    m_languageVariables = QStringList{"LANGUAGE=de:en"};
    QCOMPARE(callFakeSudo({"sync"}).exitCode, 0);

    QFile file(records);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Two records, each ended by a newline, split into three parts, the last of them empty. A
    // count of 3 therefore means two calls, and the second did not overwrite the first.
    QCOMPARE(lines.size(), 3);
    // Comparing whole objects also rules out extra entries, such as a variable that is not set.
    // The parentheses around the expected object are needed because the macro would otherwise
    // split its arguments at the commas within the braces.
    QCOMPARE(QJsonDocument::fromJson(lines.at(0)).object(),
             (QJsonObject{{"arguments", QJsonArray{"cp", "-rf", "a b", "/opt/."}},
                          {"LC_ALL", "C.UTF-8"},
                          {"LANG", "de_DE.UTF-8"}}));
    QCOMPARE(QJsonDocument::fromJson(lines.at(1)).object(),
             (QJsonObject{{"arguments", QJsonArray{"sync"}}, {"LANGUAGE", "de:en"}}));
    QCOMPARE(lines.at(2), QByteArray());
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_FakeSudo)
#include "tst_fakesudo.moc"
