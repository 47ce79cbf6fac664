#pragma once

// A long test program run as several shards side by side: shard TEST_SHARD of TEST_SHARDS runs every
// TEST_SHARDS-th row (a function without data is one row), counted in the order the rows run, so rows
// added anywhere are shared out with no change here. Qt Test's watchdog (QTEST_FUNCTION_TIMEOUT, set for
// each shard by the build) bounds a whole function with all its rows in the shard; the program prints what
// its shard took and its slowest function against that watchdog, so the margin shows in every run.
//
//   class tst_X : public QObject { ... private slots: void init() { SKIP_ROW_OF_OTHER_SHARD(); } ... };
//   TIMED_TEST_MAIN(tst_X)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ShardedTest {

inline int shardCount()
{
    return qMax(1, qEnvironmentVariableIntValue("TEST_SHARDS"));
}

inline int shardIndex()
{
    return qEnvironmentVariableIntValue("TEST_SHARD") % shardCount();
}

// Called once before each row, from the test's init().
inline bool runsThisRow()
{
    static int row = -1;
    ++row;
    return row % shardCount() == shardIndex();
}

// Qt Test's own default when the variable is not set.
inline qint64 watchdogMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &ok);
    return ok ? ms : 300000;
}

// The time of each function, its rows summed, from the JUnit record that Qt Test writes beside its text.
inline QHash<QString, double> functionSeconds(const QString &junitPath)
{
    QHash<QString, double> seconds;
    QFile file(junitPath);
    if (!file.open(QIODevice::ReadOnly))
        return seconds;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("testcase"))
            continue;
        const QString name = xml.attributes().value(QLatin1String("name")).toString();
        seconds[name.section(QLatin1Char('('), 0, 0)] +=
            xml.attributes().value(QLatin1String("time")).toDouble();
    }
    return seconds;
}

inline void printTimes(qint64 shardMs, const QHash<QString, double> &seconds)
{
    QString slowest;
    for (auto it = seconds.cbegin(); it != seconds.cend(); ++it) {
        if (slowest.isEmpty() || it.value() > seconds.value(slowest))
            slowest = it.key();
    }
    std::printf("shard %d of %d: %.1f s; slowest function %s: %.1f s of its %lld s watchdog (%.0f%%)\n",
                shardIndex(), shardCount(), shardMs / 1000.0, qPrintable(slowest), seconds.value(slowest),
                watchdogMs() / 1000, 100.0 * seconds.value(slowest) * 1000 / double(watchdogMs()));
    std::fflush(stdout);
}

inline int exec(QObject *test, int argc, char **argv)
{
    QTemporaryDir dir;
    const QByteArray junit = QFile::encodeName(dir.filePath(QStringLiteral("times.xml"))) + ",junitxml";
    std::vector<char *> arguments(argv, argv + argc);
    const bool ownOutput = std::any_of(arguments.begin(), arguments.end(),
                                       [](const char *argument) { return qstrcmp(argument, "-o") == 0; });
    QByteArray output("-o"), text("-,txt");
    if (!ownOutput)
        arguments.insert(arguments.end(), {output.data(), text.data()});
    arguments.insert(arguments.end(), {output.data(), const_cast<char *>(junit.constData())});
    QElapsedTimer timer;
    timer.start();
    const int status = QTest::qExec(test, int(arguments.size()), arguments.data());
    printTimes(timer.elapsed(), functionSeconds(dir.filePath(QStringLiteral("times.xml"))));
    return status;
}

} // namespace ShardedTest

// In the test's init(): the rows of the other shards are skipped before they start.
#define SKIP_ROW_OF_OTHER_SHARD()                                                                            \
    do {                                                                                                     \
        if (!ShardedTest::runsThisRow())                                                                     \
            QSKIP("another shard runs this row");                                                            \
    } while (false)

#define TIMED_TEST_MAIN(TestObject)                                                                          \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        QCoreApplication app(argc, argv);                                                                    \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return ShardedTest::exec(&test, argc, argv);                                                         \
    }
