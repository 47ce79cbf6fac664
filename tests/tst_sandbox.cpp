// What every test relies on the sandbox for: nothing outside the device's folder can be changed, sudo is
// the recording fake, no capability is left, and the command's outcome comes back as it was. The checks
// only read the mount table and the process status, so a broken sandbox writes nothing to this machine.
// Each holds on this machine as it is, and on one with a real /usr/local/Pellavo, where the sandbox builds
// its /usr/local another way: that machine is a stand-in, a tmpfs over /usr/local in a user and mount
// namespace of the test's own, so nothing of it is seen outside.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class tst_Sandbox : public QObject
{
    Q_OBJECT

private slots:
    void guarantees_data();
    void guarantees();
    void refusesWhatItCannotRun_data();
    void refusesWhatItCannotRun();
    void freshRootGoesWithTheRun();
    void ownRootKeepsTheRecord();
    void smallFileSystemKeepsItsFolder_data();
    void smallFileSystemKeepsItsFolder();
};

namespace {

// The defaults stand for a run that did not start or did not end in time: exit code -1 and
// CrashExit. A test that first asks for NormalExit therefore fails on such a run without a
// separate flag.
struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString output;
    QString errors;
};

enum class Machine
{
    AsItIs,
    WithRealPellavo
};

// The stand-in for a machine with a real Pellavo folder holds one entry of each kind the sandbox brings
// into its /usr/local: a folder, a link and a file.
const QString kWithRealPellavo =
    QStringLiteral("mount -t tmpfs stand-in /usr/local && mkdir /usr/local/Pellavo /usr/local/bin && "
                   "ln -s bin /usr/local/link && : > /usr/local/file && "
                   "echo real > /usr/local/Pellavo/OTAMessage.result && exec \"$@\"");

Run runSandbox(const QStringList &arguments, Machine machine = Machine::AsItIs)
{
    QProcess process;
    // A command that reads its input gets end of file at once instead of waiting on a pipe that
    // nobody writes to.
    process.setStandardInputFile(QProcess::nullDevice());
    if (machine == Machine::AsItIs)
        process.start(QStringLiteral(SANDBOX_PROGRAM), arguments);
    else
        process.start(QStringLiteral("unshare"),
                      QStringList{"--user", "--map-root-user", "--mount", "--propagation", "private", "--",
                                  "sh", "-c", kWithRealPellavo, "sh", QStringLiteral(SANDBOX_PROGRAM)}
                          << arguments);
    Run run;
    // The start may take as long as it needs, the run 300000 ms, which is five minutes. If either
    // fails the untouched defaults go back, and the QProcess destructor kills a child that is
    // still running.
    if (!process.waitForStarted(-1) || !process.waitForFinished(300000))
        return run;
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    // Trimming takes the last newline off, so a row states "rw rw\nx" where the script printed "rw
    // rw\nx\n". Newlines between lines stay.
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    run.errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return run;
}

// The options go before the "--", where the sandbox reads them as its own; what follows is the
// command. With "--root auto" the sandbox makes its own root, so a test that wants to look into
// the root afterwards has to build its arguments itself.
QStringList inSandbox(const QStringList &options, const QString &script)
{
    return QStringList{QStringLiteral("--root"), QStringLiteral("auto"), QStringLiteral("--fake-sudo"),
                       QStringLiteral(FAKE_SUDO_EXECUTABLE)}
           << options << QStringLiteral("--") << QStringLiteral("sh") << QStringLiteral("-c") << script;
}

// The first mount option, "ro" or "rw", of the file system that PATH reaches: of the mounts stacked on its
// mount point, the one on top, which no other is mounted on.
const QString kMountOf = QStringLiteral(
    "mount_of() { findmnt -no ID,PARENT,OPTIONS -T \"$1\" | awk '{ id[NR] = $1; under[$2] = 1; "
    "options[NR] = $3 } END { for (i = 1; i <= NR; i++) if (!(id[i] in under)) { split(options[i], o, "
    "\",\"); "
    "print o[1] } }'; }; ");

} // namespace

// Qt Test can only carry Machine in a data column if it is a known metatype. The macro has to
// stand at global scope, hence after the unnamed namespace.
Q_DECLARE_METATYPE(Machine)

void tst_Sandbox::guarantees_data()
{
    QTest::addColumn<Machine>("machine");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    for (const Machine machine : {Machine::AsItIs, Machine::WithRealPellavo}) {
        const bool realPellavo = machine == Machine::WithRealPellavo;
        // Adds the machine as the first column, so each row below starts with the options. The
        // suffix keeps the names of the two rounds apart.
        const auto row = [realPellavo, machine](const char *name) -> QTestData & {
            return QTest::addRow("%s%s", name, realPellavo ? ", with a real /usr/local/Pellavo" : "")
                   << machine;
        };
        const QString systemPaths = QStringLiteral("/ /etc /usr /usr/lib /usr/local /usr/local/bin /opt /var "
                                                   "/home") +
                                    (realPellavo ? QStringLiteral(" /usr/local/file") : QString());
        // The loop prints "path mode" for each path and grep drops the lines that end in " ro", so
        // empty output is the pass and anything else names the writable path. grep exits with 1
        // when it prints nothing; the closing true turns that into the expected 0.
        row("the system is read-only") << QStringList()
                                       << kMountOf + "for p in " + systemPaths +
                                              "; do echo \"$p $(mount_of $p)\"; done | grep -v ' ro$'; true"
                                       << 0 << QString();
        // TMPDIR is the tmp folder in the sandbox's root, so cutting "/tmp" off its end gives the
        // root. The file is written through /usr/local/Pellavo and read back through the root's
        // pellavo folder, which shows that both are the same place.
        row("the device's folder is writable")
            << QStringList()
            << kMountOf + "echo $(mount_of \"$TMPDIR\") $(mount_of /usr/local/Pellavo); "
                          "echo x > /usr/local/Pellavo/f && cat \"${TMPDIR%/tmp}/pellavo/f\""
            << 0 << QStringLiteral("rw rw\nx");
        row("the device's folder in place of the real one")
            << QStringList() << QStringLiteral("ls -A /usr/local/Pellavo | wc -l") << 0
            << QStringLiteral("0");
        // Checks first that a plain "sudo" resolves to the copy in the root's bin folder; only
        // then is reboot called. The && matters: without it a sandbox that found another sudo
        // would go on to run the reboot through it.
        row("sudo is the recording fake") << QStringList()
                                          << "[ \"$(command -v sudo)\" = \"${TMPDIR%/tmp}/bin/sudo\" ] "
                                             "&& sudo reboot -nf && cat \"$FAKE_SUDO_LOG\""
                                          << 0 << QStringLiteral("[\"reboot\",\"-nf\"]");
        // The status file separates name and value with a tab; tr makes one blank of each run of
        // tabs and blanks, so the text can be compared as a whole.
        row("no capability, none to gain")
            << QStringList()
            << "grep -E '^(CapInh|CapPrm|CapEff|CapBnd|CapAmb|NoNewPrivs):' /proc/self/status | tr -s '\\t ' "
               "' '"
            << 0
            << QStringLiteral("CapInh: 0000000000000000\nCapPrm: 0000000000000000\nCapEff: 0000000000000000\n"
                              "CapBnd: 0000000000000000\nCapAmb: 0000000000000000\nNoNewPrivs: 1");
        // The tool's sign that it runs on the simulated device, which it believes only in a user namespace
        // other than the machine's own.
        row("the tool's marker, in a user namespace of its own")
            << QStringList()
            << QStringLiteral(
                   "[ \"$(awk '{ print $1, $2, $3 }' /proc/self/uid_map)\" != '0 0 4294967295' ] && "
                   "echo \"$UPDATE_CHECK_SIMULATED_DEVICE\"")
            << 0 << QStringLiteral("1");
        row("exit status passed on") << QStringList() << QStringLiteral("exit 7") << 7 << QString();
        // The shell kills itself with signal 15 and the sandbox exits normally with 128 + 15 =
        // 143, which is why guarantees can ask for NormalExit in this row too.
        row("death by a signal as a shell reports it")
            << QStringList() << QStringLiteral("kill -TERM $$") << 128 + 15 << QString();
        row("without the Pellavo folder")
            << QStringList{QStringLiteral("--no-pellavo")}
            << QStringLiteral("test -e /usr/local/Pellavo || echo none") << 0 << QStringLiteral("none");
        // 64k is 65536 bytes and the script writes 100000, so head runs out of room and the part
        // after || prints the word.
        row("a full partition in its place")
            << QStringList{QStringLiteral("--pellavo-size"), QStringLiteral("64k")}
            << QStringLiteral("head -c 100000 /dev/zero > /usr/local/Pellavo/big 2>/dev/null || echo full")
            << 0 << QStringLiteral("full");
        // The same overflow in a folder of the root's system tree. The braces keep the || to head
        // alone, so a cd that fails prints nothing and the row fails instead of passing for the
        // wrong reason.
        row("a full partition at a stand-in system folder")
            << QStringList{QStringLiteral("--small-fs"), QStringLiteral("system/usr/lib=64k")}
            << QStringLiteral("cd \"${TMPDIR%/tmp}/system/usr/lib\" && "
                              "{ head -c 100000 /dev/zero > big 2>/dev/null || echo full; }")
            << 0 << QStringLiteral("full");
    }
    // The entries of the real /usr/local are there, each as it is.
    QTest::newRow("the rest of a /usr/local with a real Pellavo folder")
        << Machine::WithRealPellavo << QStringList()
        << QStringLiteral("cd /usr/local && ls -A | LC_ALL=C sort | tr '\\n' ' '; readlink link; "
                          "test -d bin && test -f file && echo kinds kept")
        << 0 << QStringLiteral("Pellavo bin file link bin\nkinds kept");
}

void tst_Sandbox::guarantees()
{
    QFETCH(Machine, machine);
    QFETCH(QStringList, options);
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    const Run run = runSandbox(inSandbox(options, script), machine);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    // The message carries the sandbox's error output, which a plain comparison of two numbers
    // would leave out.
    QVERIFY2(run.exitCode == exitCode,
             qPrintable(QStringLiteral("status %1: %2").arg(run.exitCode).arg(run.errors)));
    QCOMPARE(run.output, output);
}

void tst_Sandbox::refusesWhatItCannotRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");

    const QString fake = QStringLiteral(FAKE_SUDO_EXECUTABLE);
    QTest::newRow("no command") << QStringList{"--root", "auto", "--fake-sudo", fake, "--"} << 2
                                << QStringLiteral("usage:");
    QTest::newRow("no fake sudo") << QStringList{"--root", "auto", "--", "true"} << 2
                                  << QStringLiteral("usage:");
    QTest::newRow("a fake sudo that is not there")
        << QStringList{"--root", "auto", "--fake-sudo", "/nonexistent/sudo", "--", "true"} << 2
        << QStringLiteral("no fake sudo at /nonexistent/sudo");
    QTest::newRow("a small file system with no size")
        << QStringList{"--root", "auto", "--fake-sudo", fake, "--small-fs", "system/usr/lib", "--", "true"}
        << 2 << QStringLiteral("usage:");
    // "system/../../x" climbs one level above the root. It must be turned down as a usage error
    // before anything is mounted or run.
    QTest::newRow("a small file system out of the root")
        << QStringList{"--root", "auto", "--fake-sudo", fake, "--small-fs", "system/../../x=64k",
                       "--",     "true"}
        << 2 << QStringLiteral("usage:");
    // 127 is what a shell reports for a command it cannot find, so a caller can tell this from the
    // usage errors, which exit with 2.
    QTest::newRow("a command that is not there")
        << QStringList{"--root", "auto", "--fake-sudo", fake, "--", "/nonexistent/command"} << 127
        << QStringLiteral("/nonexistent/command");
}

// The rows hand over complete argument lists without inSandbox, because several of them leave out
// the very parts it would add.
void tst_Sandbox::refusesWhatItCannotRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);

    const Run run = runSandbox(arguments);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.errors.contains(error), qPrintable(run.errors));
}

// The script prints the root's path before the run ends, since nothing else tells the test where
// "--root auto" put it. The file left in TMPDIR means that the root is not empty when it has to
// go.
void tst_Sandbox::freshRootGoesWithTheRun()
{
    const Run run =
        runSandbox(inSandbox({}, QStringLiteral("echo \"${TMPDIR%/tmp}\"; touch \"$TMPDIR/left\"")));
    QCOMPARE(run.exitCode, 0);
    // Without this check an empty or wrong output would pass the next one, as a path that never
    // existed does not exist afterwards either.
    QVERIFY(run.output.contains(QStringLiteral("simulated-device.")));
    QVERIFY2(!QFileInfo::exists(run.output), qPrintable(run.output + " is still there"));
}

// The counterpart of the fresh root: a folder given by the caller stays, with the calls to sudo in
// sudo.log and the device's files under pellavo.
void tst_Sandbox::ownRootKeepsTheRecord()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const Run run =
        runSandbox({QStringLiteral("--root"), root.path(), QStringLiteral("--fake-sudo"),
                    QStringLiteral(FAKE_SUDO_EXECUTABLE), QStringLiteral("--"), QStringLiteral("sh"),
                    QStringLiteral("-c"), QStringLiteral("sudo sync; echo kept > /usr/local/Pellavo/state")});
    QCOMPARE(run.exitCode, 0);
    QFile record(root.filePath(QStringLiteral("sudo.log")));
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(record.readAll(), QByteArray("[\"sync\"]\n"));
    QFile state(root.filePath(QStringLiteral("pellavo/state")));
    QVERIFY(state.open(QIODevice::ReadOnly));
    QCOMPARE(state.readAll(), QByteArray("kept\n"));
}

void tst_Sandbox::smallFileSystemKeepsItsFolder_data()
{
    QTest::addColumn<QByteArray>("heldBefore");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("what it held is there, what the command left stays") << QByteArray("old\n") << 0;
    // 100000 bytes do not fit into 64k, so the sandbox has to give up with 1 while it fills the
    // small file system, before the command starts.
    QTest::newRow("more than it takes held before") << QByteArray(100000, 'x') << 1;
}

// A stand-in system folder on a small file system: the command finds what the folder held, runs out of
// room there, and what it leaves is in the folder afterwards.
void tst_Sandbox::smallFileSystemKeepsItsFolder()
{
    QFETCH(QByteArray, heldBefore);
    QFETCH(int, exitCode);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.filePath(QStringLiteral("system/usr/lib"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    QFile old(folder + QStringLiteral("/old"));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write(heldBefore) == heldBefore.size());
    old.close();
    // The target is relative, so the link leads to the "old" beside it wherever the folder is
    // mounted. A copy that followed links would turn it into a file, which the check of its target
    // below would show.
    QVERIFY(QFile::link(QStringLiteral("old"), folder + QStringLiteral("/link")));
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement. The command later removes it, to show that deletions reach the folder too.
    QFile(folder + QStringLiteral("/gone")).open(QIODevice::WriteOnly);

    // The folder is the argument after the script and so becomes $0 there; its path needs no
    // quoting inside the script text.
    const Run run =
        runSandbox({QStringLiteral("--root"), root.path(), QStringLiteral("--fake-sudo"),
                    QStringLiteral(FAKE_SUDO_EXECUTABLE), QStringLiteral("--small-fs"),
                    QStringLiteral("system/usr/lib=64k"), QStringLiteral("--"), QStringLiteral("sh"),
                    QStringLiteral("-c"),
                    QStringLiteral("cd \"$0\" && cat link && echo new > sub/new && rm gone && "
                                   "{ head -c 100000 /dev/zero > big 2>/dev/null || echo full; }"),
                    folder});

    QCOMPARE(run.exitCode, exitCode);
    if (exitCode != 0) {
        QVERIFY2(run.errors.contains(QStringLiteral("cannot copy system/usr/lib into a file system of 64k")),
                 qPrintable(run.errors));
        // "gone" is still there, so the command did not run and the folder was not emptied on the
        // way.
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/gone")));
        return;
    }
    // "old" comes from reading through the link, which shows that the earlier content was copied
    // in; "full" comes from the write that ran out of room.
    QCOMPARE(run.output, QStringLiteral("old\nfull"));
    QFile kept(folder + QStringLiteral("/old"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), heldBefore);
    // symLinkTarget gives an absolute path even for a relative link, hence the folder in the
    // expected value.
    QCOMPARE(QFileInfo(folder + QStringLiteral("/link")).symLinkTarget(), folder + QStringLiteral("/old"));
    QFile added(folder + QStringLiteral("/sub/new"));
    QVERIFY(added.open(QIODevice::ReadOnly));
    QCOMPARE(added.readAll(), QByteArray("new\n"));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/gone")));
    // Only what fitted was written, so the file that comes back must be shorter than the 100000
    // bytes asked for.
    QVERIFY(QFileInfo(folder + QStringLiteral("/big")).size() < 100000);
}

QTEST_GUILESS_MAIN(tst_Sandbox)
#include "tst_sandbox.moc"
