#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QTest>

// The fixture files of tests that do not go through a SimulatedDevice (which has writeAppFile() and
// setSudoRules() of its own): a file with its folders, and the fake sudo's rules for the commands the test's
// own process starts.

// Writes `content` to `path`, its folders made; a fixture that cannot be written fails the test.
inline void writeFile(const QString &path, const QByteArray &content = QByteArrayLiteral("x"))
{
    QVERIFY2(QDir().mkpath(QFileInfo(path).absolutePath()), qPrintable(path));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(content), content.size());
}

// The rules the fake sudo follows (see SimulatedDevice::setSudoRules()) for the commands this process
// starts from now on, kept at `path`.
inline void setSudoRules(const QString &path, const QByteArray &rules)
{
    writeFile(path, rules);
    qputenv("FAKE_SUDO_RULES", QFile::encodeName(path));
}

inline void setSudoRules(const QString &path, const QJsonArray &rules)
{
    setSudoRules(path, QJsonDocument(rules).toJson());
}
