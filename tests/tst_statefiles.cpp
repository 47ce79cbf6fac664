/*
 * Checks how StateFile reads, writes, copies and clears up files by trying it on real entries in a
 * temporary folder. Table rows describe a folder in short strings such as "fifo state.json";
 * makeEntries turns them into files, links, FIFOs and folders, and the test then calls StateFile
 * and compares both its answer and the folder's full listing. The folder is new for each row, so
 * rows do not influence one another. Reads that could block run on a second thread, and rows that
 * depend on permission bits are skipped for a user those bits do not hold back.
 */
#include "statefile.h"
#include "statefilekit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The state files as files: whole writes, reads that tell content and entries apart and never wait, the
// copy of a damaged file, and the temporaries a power cut leaves. Runs on the simulated device, with the
// permissions of its user.
class tst_StateFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each row of a table, not just once per test function.
    void init();
    void cleanup();
    void writeReplacesWholeFileAtOnce();
    void readNeverWaits_data();
    void readNeverWaits();
    void readTellsContentApart_data();
    void readTellsContentApart();
    void readTellsEntriesApart_data();
    void readTellsEntriesApart();
    void keepDamagedCopy_data();
    void keepDamagedCopy();
    void canWriteAgreesWithWrite_data();
    void canWriteAgreesWithWrite();
    void removeStaleTemporaries_data();
    void removeStaleTemporaries();

private:
    bool makeEntry(const QString &description);
    bool makeEntries(const QStringList &descriptions);
    QStringList entriesOfTestFolder() const;

    // Set in init and released in cleanup; the helpers use it without checking, so they may be
    // called just from within a test.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {
// The exact bytes writeObject gives for {"New": 1}: four spaces of indentation and a line break at
// the end. A change of the layout shows up here.
const QByteArray kNewContent = "{\n    \"New\": 1\n}\n";

// Entries that only make a difference where permissions hold.
bool needsPermissions(const QStringList &descriptions)
{
    // Looks at the kind word, with its space, at the start of each description. Root, for one,
    // passes over permission bits, so a row with an "unreadable" file would read it without
    // trouble and fail for no fault of the code.
    return std::any_of(descriptions.cbegin(), descriptions.cend(), [](const QString &description) {
        return description.startsWith(QLatin1String("read-only ")) ||
               description.startsWith(QLatin1String("unreadable ")) ||
               description.startsWith(QLatin1String("lock "));
    });
}

// A read that waits for a FIFO's writer would hang the whole test program: the read runs aside, and a
// writer comes along if it has not returned in time, so that the test fails instead.
template <typename Read>
auto readAside(const QString &path, Read read, bool &returnedAtOnce) -> decltype(read())
{
    // The launch policy must be given: with the default one the call may be deferred until get(),
    // and wait_for would then never report it as ready.
    auto reading = std::async(std::launch::async, read);
    // Ten seconds is a limit for the stuck case; a read that returns sooner is not held up by it.
    returnedAtOnce = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returnedAtOnce) {
        // Opening a FIFO for writing lets a reader that waits in open() go on, and closing it
        // again gives that reader the end of the file. O_NONBLOCK keeps this open from blocking in
        // turn: with no reader there it fails at once.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    // Waits for the thread to end and hands over its result, so the variables that `read` captured
    // by reference are not used after the caller goes on.
    return reading.get();
}

QString kindName(StateFile::Reading::Kind kind)
{
    // Has no default branch, so a compiler that checks switches can point here when a kind is
    // added. The names make a failed comparison readable and match the `kind` columns of the
    // tables.
    switch (kind) {
    case StateFile::Reading::Kind::Missing:
        return QStringLiteral("missing");
    case StateFile::Reading::Kind::Object:
        return QStringLiteral("object");
    case StateFile::Reading::Kind::Damaged:
        return QStringLiteral("damaged");
    case StateFile::Reading::Kind::Unreadable:
        return QStringLiteral("unreadable");
    }
    return QString();
}
} // namespace

void tst_StateFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // When init fails, Qt Test does not run the test function for this row, so the tests can rely
    // on a valid folder.
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
}

void tst_StateFiles::cleanup()
{
    if (m_dir) {
        // Gives back the permissions that "lock" took away. Without write permission on a folder
        // its entries cannot be deleted, and the temporary folder would stay behind. For rows
        // without a folder named "closed" the second call simply fails.
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(m_dir->filePath(QStringLiteral("closed")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Must come last: destroying the QTemporaryDir deletes the tree, which needs the permissions
    // restored above.
    m_dir.reset();
}

// One entry of the test folder, described as "<kind> <name> [<link target>]". Kinds: file, read-only
// (a file), unreadable (a file), fifo, folder, link, and lock, which takes the write permission from a
// folder made before.
bool tst_StateFiles::makeEntry(const QString &description)
{
    // Words are separated by single spaces, so names in the tables cannot contain one. A link
    // needs its third word, as at(2) has no fallback.
    const QStringList words = description.split(QLatin1Char(' '));
    const QString &kind = words.at(0);
    const QString path = m_dir->filePath(words.at(1));
    const QByteArray name = QFile::encodeName(path);
    // All three kinds start as an ordinary file with the object {"Old": true}, which the read
    // tests expect back.
    if (kind == "file" || kind == "read-only" || kind == "unreadable") {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("{\"Old\": true}") < 0)
            return false;
        file.close();
        // The permissions change after the content is written, as a read-only file could not be
        // opened for writing.
        if (kind == "read-only")
            return QFile::setPermissions(path, QFile::ReadOwner);
        // For "file" the left side is already true and nothing is changed. "unreadable" leaves the
        // owner just the write permission, so opening it for reading fails.
        return kind == "file" || QFile::setPermissions(path, QFile::WriteOwner);
    }
    if (kind == "fifo")
        return ::mkfifo(name.constData(), 0600) == 0;
    if (kind == "folder")
        return QDir().mkdir(path);
    // The target goes into the link as written. A relative one is looked up from the folder the
    // link lies in, and it need not exist, which is how the dangling links and the loop are made.
    if (kind == "link")
        return QFile::link(words.at(2), path);
    // Leaves reading and entering allowed: files inside can still be listed and opened, but none
    // can be created, renamed or removed.
    if (kind == "lock")
        return QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    // A misspelt kind fails the row through QVERIFY instead of leaving an entry out unnoticed.
    return false;
}

bool tst_StateFiles::makeEntries(const QStringList &descriptions)
{
    // Works from first to last and stops at the first failure, so the order in a row counts: a
    // folder before its files, and its "lock" after them.
    return std::all_of(descriptions.cbegin(), descriptions.cend(),
                       [this](const QString &description) { return makeEntry(description); });
}

// Every entry under the test folder, links not followed: what a write leaves behind shows up here.
QStringList tst_StateFiles::entriesOfTestFolder() const
{
    QStringList entries;
    // System is needed for FIFOs and dangling links, Hidden for names that begin with a dot.
    // Without them a leftover of that sort would be missing from the comparison.
    QDirIterator iterator(m_dir->path(),
                          QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    while (iterator.hasNext())
        entries << QDir(m_dir->path()).relativeFilePath(iterator.next());
    // The iterator gives no particular order, so both sides of a comparison are sorted.
    entries.sort();
    return entries;
}

void tst_StateFiles::writeReplacesWholeFileAtOnce()
{
    // A reader that opened the file before the write still sees the whole old content: the new content
    // arrives as a new file renamed into place, never by truncating and refilling the old one.
    const QString path = m_dir->filePath(QStringLiteral("state.json"));
    // Thousands of bytes of old content against a few of new: a file refilled in place would show
    // plainly in what the open reader gets.
    const QByteArray old = QJsonDocument(QJsonObject{{"Old", QString(4096, QLatin1Char('x'))}}).toJson();
    writeBytes(path, old);
    QFile reader(path);
    QVERIFY(reader.open(QIODevice::ReadOnly));

    QVERIFY(StateFile::writeObject(path, QJsonObject{{"New", 1}}));

    // The reader's open file still refers to the old file, although the path now leads to the new
    // one.
    QCOMPARE(reader.readAll(), old);
    QCOMPARE(readBytesOf(path), QByteArray("{\n    \"New\": 1\n}\n"));
    // Just the state file may remain; hidden files are listed too, so a temporary left by the
    // write would be found.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"state.json"});
}

void tst_StateFiles::readNeverWaits_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("readable");

    QTest::newRow("regular file") << QStringList{"file state.json"} << "state.json" << true;
    QTest::newRow("missing") << QStringList{} << "state.json" << false;
    QTest::newRow("unreadable file") << QStringList{"unreadable state.json"} << "state.json" << false;
    QTest::newRow("FIFO") << QStringList{"fifo state.json"} << "state.json" << false;
    QTest::newRow("folder") << QStringList{"folder state.json"} << "state.json" << false;
    // An absolute path: QDir::filePath returns it unchanged, so this row leaves the test folder.
    // The device opens without trouble and still must not count as a state file.
    QTest::newRow("device") << QStringList{} << "/dev/null" << false;
    QTest::newRow("link to a device") << QStringList{"link state.json /dev/null"} << "state.json" << false;
    QTest::newRow("link to a regular file")
        << QStringList{"file target.json", "link state.json target.json"} << "state.json" << true;
    QTest::newRow("link to a FIFO") << QStringList{"fifo target.json", "link state.json target.json"}
                                    << "state.json" << false;
    QTest::newRow("dangling link") << QStringList{"link state.json target.json"} << "state.json" << false;
    // The link names itself, so following it never reaches an entry and the system reports an
    // error.
    QTest::newRow("link loop") << QStringList{"link state.json state.json"} << "state.json" << false;
}

void tst_StateFiles::readNeverWaits()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, path);
    QFETCH(bool, readable);
    // Asked about the test folder itself, as this is where the rows need the permissions to hold.
    if (needsPermissions(entries) && !permissionsEnforcedIn(m_dir->path()))
        QSKIP("this user reads through permissions; run on the simulated device");
    QVERIFY(makeEntries(entries));
    StateFile::Reading reading;

    bool returnedAtOnce = false;
    const QString fullPath = QDir(m_dir->path()).filePath(path);
    const bool read = readAside(
        fullPath,
        [&] {
            // Set on the other thread and read here after readAside has returned, by which time
            // that thread has finished.
            reading = StateFile::read(fullPath);
            return reading.kind == StateFile::Reading::Kind::Object;
        },
        returnedAtOnce);

    QVERIFY2(returnedAtOnce, "the read waited for a writer");
    QCOMPARE(read, readable);
    // When nothing usable was read the object must be empty, so a caller that overlooks the kind
    // does not get partial content.
    QCOMPARE(reading.object, readable ? QJsonObject({{"Old", true}}) : QJsonObject());
}

void tst_StateFiles::readTellsContentApart_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("object");
    QTest::addColumn<int>("ignoredNulBytes");
    QTest::addColumn<QString>("reason");

    // The base of most rows, 47 bytes that are valid on their own. The rows cut it, pad it or put
    // something before or after it.
    const QByteArray result = R"({"FromVersion": "1.1.6", "OTADownloaded": true})";
    const QJsonObject read{{"FromVersion", "1.1.6"}, {"OTADownloaded", true}};
    const QByteArray nul(1, '\0');
    const QJsonObject none;
    QTest::newRow("object") << result + "\n"
                            << "object" << read << 0 << QString();
    QTest::newRow("object without a line break") << result << "object" << read << 0 << QString();
    QTest::newRow("followed by NUL bytes")
        << result + nul.repeated(32) << "object" << read << 32 << QString();
    // 8 + 4 = 12 NUL bytes are counted; the line breaks, the space and the tab between them are
    // passed over without counting.
    QTest::newRow("followed by white space and NUL bytes")
        << result + "\n" + nul.repeated(8) + " \r\n\t" + nul.repeated(4) << "object" << read << 12
        << QString();
    // Filled up with spaces to exactly kMaxBytes, which is still accepted: the limit itself is an
    // allowed size.
    QTest::newRow("padded with white space to the size limit")
        << result + QByteArray(StateFile::kMaxBytes - result.size(), ' ') << "object" << read << 0
        << QString();
    // The same object with one space more. It is refused for its size alone, although its content
    // would parse.
    QTest::newRow("one byte beyond the size limit")
        << result + QByteArray(StateFile::kMaxBytes - result.size() + 1, ' ') << "damaged" << none << 0
        << "larger than 1024 KiB";
    QTest::newRow("empty") << QByteArray() << "damaged" << none << 0 << "empty";
    QTest::newRow("only NUL bytes") << nul.repeated(4096) << "damaged" << none << 0 << "only NUL bytes";
    // Nothing but padding, yet with a reason of its own: empty, only NUL bytes and only white
    // space are told apart in the message.
    QTest::newRow("only white space")
        << QByteArray(" \n\n") << "damaged" << none << 0 << "only white space and NUL bytes";
    // The first 20 bytes are {"FromVersion": "1.1 and end inside a string. The reason ends in a
    // colon because the parser's own message follows it.
    QTest::newRow("cut off") << result.left(20) << "damaged" << none << 0 << "not a JSON object: ";
    QTest::newRow("cut off, then NUL bytes")
        << result.left(20) + nul.repeated(100) << "damaged" << none << 0 << "not a JSON object: ";
    // NUL bytes are forgiven after the object but not before it.
    QTest::newRow("NUL bytes before the object")
        << nul.repeated(4) + result << "damaged" << none << 0 << "not a JSON object: ";
    QTest::newRow("followed by other text") << result + "\n}"
                                            << "damaged" << none << 0 << "not a JSON object: ";
    QTest::newRow("two objects") << result + result << "damaged" << none << 0 << "not a JSON object: ";
    QTest::newRow("not JSON") << QByteArray("FromVersion=1.1.6") << "damaged" << none << 0
                              << "not a JSON object: ";
    // The byte 0xff occurs in no valid UTF-8 text, so the value must be refused and not read with
    // a replacement character in it.
    QTest::newRow("not UTF-8") << QByteArray("{\"FromVersion\": \"1.1.\xff\"}") << "damaged" << none << 0
                               << "not a JSON object: ";
    // This is valid JSON, so the reason names the wrong type instead of a parse error.
    QTest::newRow("top level array") << "[" + result + "]"
                                     << "damaged" << none << 0 << "a JSON array, not an object";
    // About 200,000 bytes and thus well under the size limit: the depth has to be what refuses it,
    // with an ordinary damaged result.
    QTest::newRow("nested 100,000 levels")
        << "{\"FromVersion\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"
        << "damaged" << none << 0 << "not a JSON object: nested too deeply";
}

void tst_StateFiles::readTellsContentApart()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    QFETCH(QJsonObject, object);
    QFETCH(int, ignoredNulBytes);
    QFETCH(QString, reason);
    const QString path = m_dir->filePath(QStringLiteral("OTAMessage.result"));
    writeBytes(path, content);

    const StateFile::Reading reading = StateFile::read(path);

    QCOMPARE(kindName(reading.kind), kind);
    QCOMPARE(reading.object, object);
    // The table column is an int while the field is a qsizetype, and QCOMPARE wants the same type
    // on both sides.
    QCOMPARE(reading.ignoredNulBytes, qsizetype(ignoredNulBytes));
    // The expected reason is a beginning, as parser and system messages may follow it. Any text
    // begins with an empty string, so the second half is needed to make rows without a reason
    // insist on none.
    QVERIFY2(reading.reason.startsWith(reason) && reading.reason.isEmpty() == reason.isEmpty(),
             qPrintable(reading.reason));
    // Reading must not change the file, damaged or not.
    QCOMPARE(readBytesOf(path), content);
}

void tst_StateFiles::readTellsEntriesApart_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("regular file") << QStringList{"file state.json"} << "state.json"
                                  << "object" << QString();
    QTest::newRow("link to a regular file")
        << QStringList{"file target.json", "link state.json target.json"} << "state.json"
        << "object" << QString();
    // "missing" comes without a reason, as nothing is wrong with a file that was never written. A
    // missing folder on the way, in the next row, counts the same.
    QTest::newRow("missing") << QStringList{} << "state.json"
                             << "missing" << QString();
    QTest::newRow("missing folder") << QStringList{} << "gone/state.json"
                                    << "missing" << QString();
    // Differs from "missing" on purpose of the table: the link exists, so the result is
    // unreadable, with a reason that names the link.
    QTest::newRow("dangling link") << QStringList{"link state.json target.json"} << "state.json"
                                   << "unreadable"
                                   << "a symbolic link to nothing";
    QTest::newRow("link loop") << QStringList{"link state.json state.json"} << "state.json"
                               << "unreadable"
                               << "cannot be reached: ";
    QTest::newRow("FIFO") << QStringList{"fifo state.json"} << "state.json"
                          << "unreadable"
                          << "a FIFO, not a file";
    QTest::newRow("link to a FIFO") << QStringList{"fifo target.json", "link state.json target.json"}
                                    << "state.json"
                                    << "unreadable"
                                    << "a FIFO, not a file";
    QTest::newRow("folder") << QStringList{"folder state.json"} << "state.json"
                            << "unreadable"
                            << "a folder, not a file";
    QTest::newRow("device") << QStringList{} << "/dev/null"
                            << "unreadable"
                            << "a device, not a file";
    // Stops at the colon because the system's error text follows.
    QTest::newRow("unreadable file") << QStringList{"unreadable state.json"} << "state.json"
                                     << "unreadable"
                                     << "cannot be opened: ";
}

void tst_StateFiles::readTellsEntriesApart()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, path);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (needsPermissions(entries) && !permissionsEnforcedIn(m_dir->path()))
        QSKIP("this user reads through permissions; run on the simulated device");
    QVERIFY(makeEntries(entries));
    const QString fullPath = QDir(m_dir->path()).filePath(path);

    bool returnedAtOnce = false;
    const StateFile::Reading reading = readAside(
        fullPath, [&] { return StateFile::read(fullPath); }, returnedAtOnce);

    QVERIFY2(returnedAtOnce, "the read waited for a writer");
    QCOMPARE(kindName(reading.kind), kind);
    QCOMPARE(reading.object, kind == "object" ? QJsonObject({{"Old", true}}) : QJsonObject());
    QVERIFY2(reading.reason.startsWith(reason) && reading.reason.isEmpty() == reason.isEmpty(),
             qPrintable(reading.reason));
}

void tst_StateFiles::keepDamagedCopy_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content"); // written to `path` when not null
    QTest::addColumn<bool>("copied");

    // An object that breaks off inside a string, followed by 16 NUL bytes. The copy has to keep
    // these too, as it is compared byte for byte.
    const QByteArray cut = QByteArray(R"({"FromVersion": "1.1)") + QByteArray(16, '\0');
    const QStringList none;
    const QString state = QStringLiteral("state.json");
    QTest::newRow("damaged bytes") << none << state << cut << true;
    // [1, 2] is sound JSON but no object. The row starts with a copy that has other content, so
    // leaving the old copy in place would fail.
    QTest::newRow("an earlier copy is replaced")
        << QStringList{"file state.json.damaged"} << state << QByteArray("[1, 2]") << true;
    // The copy is named after the link, state.json.damaged, and not after target.json, while its
    // bytes are those of the target.
    QTest::newRow("through a link") << QStringList{"link state.json target.json"} << state << cut << true;
    // One byte over the limit: no copy is made and the returned path is empty.
    QTest::newRow("larger than the size limit")
        << none << state << QByteArray(StateFile::kMaxBytes + 1, ' ') << false;
    QTest::newRow("missing") << none << state << QByteArray() << false;
    QTest::newRow("FIFO") << QStringList{"fifo state.json"} << state << QByteArray() << false;
    QTest::newRow("unreadable") << QStringList{"unreadable state.json"} << state << QByteArray() << false;
    // The state file is readable, but its folder accepts no new entry, so there is nowhere to put
    // a copy.
    QTest::newRow("folder refuses new files")
        << QStringList{"folder closed", "file closed/state.json", "lock closed"} << "closed/state.json"
        << QByteArray() << false;
    // With a copy already there, its content can be rewritten without a new entry in the folder.
    // The state file here holds an intact object: the function copies what it finds and does not
    // judge it.
    QTest::newRow("folder refuses new files, an earlier copy is rewritten")
        << QStringList{"folder closed", "file closed/state.json", "file closed/state.json.damaged",
                       "lock closed"}
        << "closed/state.json" << QByteArray() << true;
}

void tst_StateFiles::keepDamagedCopy()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, path);
    QFETCH(QByteArray, content);
    QFETCH(bool, copied);
    if (needsPermissions(entries) && !permissionsEnforcedIn(m_dir->path()))
        QSKIP("this user writes through permissions; run on the simulated device");
    const QString fullPath = m_dir->filePath(path);
    const QString copyPath = fullPath + QStringLiteral(".damaged");
    // Entries come before the content: in the row with a link, the content is written through a
    // link that must exist by then.
    QVERIFY(makeEntries(entries));
    // isNull and not isEmpty: a default QByteArray means that the row's entries already set the
    // scene and nothing is to be written.
    if (!content.isNull())
        writeBytes(fullPath, content);
    // isFile follows links, so the target of a link counts. Reading the original of the FIFO row
    // here would make the test itself wait for a writer.
    const bool regular = QFileInfo(fullPath).isFile();
    const QByteArray original = regular ? readBytesOf(fullPath) : QByteArray();
    const QByteArray earlierCopy = readBytesOf(copyPath);
    QStringList expectedEntries = entriesOfTestFolder();
    // The copy's name is added just when it is expected and not yet there; the rows with an
    // earlier copy already list it, and a second mention would make the comparison fail.
    if (copied && !expectedEntries.contains(path + QStringLiteral(".damaged"))) {
        expectedEntries << path + QStringLiteral(".damaged");
        expectedEntries.sort();
    }

    bool returnedAtOnce = false;
    const QString copy = readAside(
        fullPath, [&] { return StateFile::keepDamagedCopy(fullPath); }, returnedAtOnce);

    QVERIFY2(returnedAtOnce, "the copy waited for a writer");
    // The returned path is the caller's sign that a copy was kept; an empty string means that
    // there is none.
    QCOMPARE(copy, copied ? copyPath : QString());
    // When no copy is made, an earlier one must stay as it was.
    QCOMPARE(readBytesOf(copyPath), copied ? original : earlierCopy);
    if (regular)
        QCOMPARE(readBytesOf(fullPath), original);
    QCOMPARE(entriesOfTestFolder(), expectedEntries);
}

void tst_StateFiles::canWriteAgreesWithWrite_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("target"); // the file the write lands in
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("inPlace"); // for a target that existed: rewritten rather than replaced

    const QStringList none;
    const QString state = QStringLiteral("state.json");
    const QString closedState = QStringLiteral("closed/state.json");
    QTest::newRow("absent, writable folder") << none << state << state << true << false;
    QTest::newRow("absent, read-only folder")
        << QStringList{"folder closed", "lock closed"} << closedState << closedState << false << false;
    // The folder allows new files, so the write puts a new file in place of the old one and the
    // inode changes: inPlace is false.
    QTest::newRow("writable file, writable folder")
        << QStringList{"file state.json"} << state << state << true << false;
    // No new file can be made in the folder, but the file itself can be written, so its content is
    // replaced where it is and the inode stays.
    QTest::newRow("writable file, read-only folder")
        << QStringList{"folder closed", "file closed/state.json", "lock closed"} << closedState << closedState
        << true << true;
    // The folder would let a new file be renamed over this one, yet the write has to respect the
    // file's own permission and refuse.
    QTest::newRow("read-only file, writable folder")
        << QStringList{"read-only state.json"} << state << state << false << false;
    QTest::newRow("read-only file, read-only folder")
        << QStringList{"folder closed", "read-only closed/state.json", "lock closed"} << closedState
        << closedState << false << false;
    QTest::newRow("FIFO, writable folder")
        << QStringList{"fifo state.json"} << state << state << false << false;
    QTest::newRow("FIFO, read-only folder")
        << QStringList{"folder closed", "fifo closed/state.json", "lock closed"} << closedState << closedState
        << false << false;
    QTest::newRow("folder at the path")
        << QStringList{"folder state.json"} << state << state << false << false;
    // The write does not create folders on its way.
    QTest::newRow("missing folder") << none << "gone/state.json"
                                    << "gone/state.json" << false << false;
    QTest::newRow("link to a writable file") << QStringList{"file target.json", "link state.json target.json"}
                                             << state << "target.json" << true << false;
    // The folder that counts is that of the target, not that of the link: the link lies in a
    // writable folder, but the target can just be rewritten in place.
    QTest::newRow("link to a writable file in a read-only folder")
        << QStringList{"folder closed", "file closed/target.json", "link state.json closed/target.json",
                       "lock closed"}
        << state << "closed/target.json" << true << true;
    QTest::newRow("link to a read-only file")
        << QStringList{"read-only target.json", "link state.json target.json"} << state << "target.json"
        << false << false;
    // Writing through a link to nothing creates the file the link names and keeps the link.
    QTest::newRow("dangling link, writable folder")
        << QStringList{"link state.json target.json"} << state << "target.json" << true << false;
    QTest::newRow("dangling link into a read-only folder")
        << QStringList{"folder closed", "link state.json closed/target.json", "lock closed"} << state
        << "closed/target.json" << false << false;
    QTest::newRow("link to a FIFO") << QStringList{"fifo target.json", "link state.json target.json"} << state
                                    << "target.json" << false << false;
    // The device would accept the bytes and lose them, so both functions have to refuse it.
    QTest::newRow("link to a device")
        << QStringList{"link state.json /dev/null"} << state << "/dev/null" << false << false;
    QTest::newRow("link loop") << QStringList{"link state.json state.json"} << state << state << false
                               << false;
}

void tst_StateFiles::canWriteAgreesWithWrite()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, path);
    QFETCH(QString, target);
    QFETCH(bool, writable);
    QFETCH(bool, inPlace);
    if (needsPermissions(entries) && !permissionsEnforcedIn(m_dir->path()))
        QSKIP("this user writes through permissions; run on the simulated device");
    QVERIFY(makeEntries(entries));
    const QString fullPath = QDir(m_dir->path()).filePath(path);
    const QString fullTarget = QDir(m_dir->path()).filePath(target);
    // Taken for the link and its target separately, before anything is written, as type and inode
    // are compared afterwards.
    const EntryState pathBefore = EntryState::of(fullPath);
    const EntryState targetBefore = EntryState::of(fullTarget);
    // Just a regular file is read: reading a FIFO here would block the test.
    const QByteArray contentBefore = targetBefore.type == S_IFREG ? readBytesOf(fullTarget) : QByteArray();
    QStringList expectedEntries = entriesOfTestFolder();

    // Asked before the write, which changes the very state it judges. The listing at the end also
    // covers this call, so a probe file it left behind would be noticed.
    const bool canWrite = StateFile::canWrite(fullPath);
    const bool written = StateFile::writeObject(fullPath, QJsonObject{{"New", 1}});

    QCOMPARE(canWrite, writable);
    QCOMPARE(written, writable);
    // A link must still be a link after the write; replacing it by a file would cut it off from
    // its target.
    QCOMPARE(EntryState::of(fullPath).type == S_IFLNK, pathBefore.type == S_IFLNK);
    if (written) {
        QCOMPARE(readBytesOf(fullTarget), kNewContent);
        // The same inode means that the old file was rewritten, another one that a new file took
        // its place. A type of 0 marks a target that did not exist; it then has to appear as a new
        // entry.
        if (targetBefore.type != 0)
            QCOMPARE(EntryState::of(fullTarget).inode == targetBefore.inode, inPlace);
        else
            expectedEntries << target;
    } else {
        // After a refusal the target must have the same type and, where it is a regular file, the
        // same content.
        QCOMPARE(EntryState::of(fullTarget).type, targetBefore.type);
        if (targetBefore.type == S_IFREG)
            QCOMPARE(readBytesOf(fullTarget), contentBefore);
    }
    expectedEntries.sort();
    QCOMPARE(entriesOfTestFolder(), expectedEntries);
}

void tst_StateFiles::removeStaleTemporaries_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("removed");

    // The name that the temporaries in the rows are built from: a dot and exactly six ASCII
    // letters or digits after it.
    const QString stateFile = QStringLiteral("file OTAMessage.result");
    const QStringList none;
    QTest::newRow("letters and digits")
        << QStringList{stateFile, "file OTAMessage.result.Ab12Cd"} << QStringList{"OTAMessage.result.Ab12Cd"};
    QTest::newRow("lower-case letters")
        << QStringList{stateFile, "file OTAMessage.result.abcdef"} << QStringList{"OTAMessage.result.abcdef"};
    QTest::newRow("digits") << QStringList{stateFile, "file OTAMessage.result.123456"}
                            << QStringList{"OTAMessage.result.123456"};
    // The sweep must not depend on the state file being there, as the first write of all may be
    // the one that was cut short.
    QTest::newRow("state file itself absent")
        << QStringList{"file OTAMessage.result.x1Y2z3"} << QStringList{"OTAMessage.result.x1Y2z3"};
    // The names to be removed are listed in sorted order, because the test sorts what the function
    // reports but not this list.
    QTest::newRow("several among others")
        << QStringList{stateFile, "file OTAMessage.result.AAAAAA", "file OTAMessage.result.bak",
                       "file OTAMessage.result.zzzzz9", "file update_check.journal"}
        << QStringList{"OTAMessage.result.AAAAAA", "OTAMessage.result.zzzzz9"};
    // One character too few here and one too many in the next row: the length has to be exactly
    // six.
    QTest::newRow("five characters") << QStringList{stateFile, "file OTAMessage.result.Ab12C"} << none;
    QTest::newRow("seven characters") << QStringList{stateFile, "file OTAMessage.result.Ab12Cde"} << none;
    QTest::newRow("backup") << QStringList{stateFile, "file OTAMessage.result.bak"} << none;
    QTest::newRow("journal") << QStringList{stateFile, "file update_check.journal"} << none;
    QTest::newRow("the other state file's temporary")
        << QStringList{stateFile, "file OTA_UpdateConfig.json.Ab12Cd"} << none;
    // Has an x where the dot belongs, so a pattern in which the dot matches any character would
    // wrongly take it.
    QTest::newRow("no dot before the suffix")
        << QStringList{stateFile, "file OTAMessage.resultxAb12Cd"} << none;
    // The name must match from its beginning, not just at its end.
    QTest::newRow("something before the name")
        << QStringList{stateFile, "file xOTAMessage.result.Ab12Cd"} << none;
    QTest::newRow("punctuation") << QStringList{stateFile, "file OTAMessage.result.Ab-2Cd"} << none;
    // Six characters long, so the length does not rule it out; the é has to be refused as a letter
    // outside ASCII.
    QTest::newRow("letter outside ASCII") << QStringList{stateFile, "file OTAMessage.result.Ab12Cé"} << none;
    QTest::newRow("folder") << QStringList{stateFile, "folder OTAMessage.result.Ab12Cd"} << none;
    // The name fits, but the entry is a link: both the link and the file it leads to must stay.
    QTest::newRow("link to a file") << QStringList{stateFile, "file kept",
                                                   "link OTAMessage.result.Ab12Cd kept"}
                                    << none;
    QTest::newRow("FIFO") << QStringList{stateFile, "fifo OTAMessage.result.Ab12Cd"} << none;
    // Just the state file's own folder is searched, not the folders below it.
    QTest::newRow("in a subfolder") << QStringList{stateFile, "folder sub",
                                                   "file sub/OTAMessage.result.Ab12Cd"}
                                    << none;
}

void tst_StateFiles::removeStaleTemporaries()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, removed);
    QVERIFY(makeEntries(entries));
    QStringList expectedEntries = entriesOfTestFolder();
    QStringList removedPaths;
    for (const QString &name : removed) {
        // Takes the names to be removed out of the listing made beforehand; what is left is what
        // the folder must hold afterwards.
        expectedEntries.removeOne(name);
        removedPaths << m_dir->filePath(name);
    }

    // Takes the path of the state file, not of its folder, and returns the full paths of the
    // entries it removed.
    QStringList reported =
        StateFile::removeStaleTemporaries(m_dir->filePath(QStringLiteral("OTAMessage.result")));

    // The order of the report is left open, so it is sorted before the comparison.
    reported.sort();
    QCOMPARE(reported, removedPaths);
    // Compares the whole folder: reporting a file without deleting it fails here, and so does
    // deleting one without reporting it.
    QCOMPARE(entriesOfTestFolder(), expectedEntries);
}

QTEST_MAIN(tst_StateFiles)
#include "tst_statefiles.moc"
