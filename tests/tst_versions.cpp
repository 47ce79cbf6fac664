/*
 * Checks the path from version text to the decision whether a section is due: Version::parse()
 * yields a number or nothing, Version::compare() orders two numbers, and UpdateSection::isDueFor()
 * combines both with the section's switch. The tests follow that order, so a parsing fault shows
 * up in the parse rows before it disturbs the later ones. One test also holds the comparison
 * against versionTextToInt() for versions of three single digits.
 */
#include "updateconfig.h"
#include "version.h"

#include <QJsonArray>
#include <QTest>

// Versions as the updater and the update configuration write them, compared number by number.
class tst_Versions : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void order_data();
    void order();
    void singleDigitVersionsKeepTheirOrder();
    void sectionDue_data();
    void sectionDue();
};

void tst_Versions::parse_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("version"); // empty: no version

    QTest::newRow("three parts") << QJsonValue("1.1.1") << "1.1.1";
    // Two parts are the minimum; a single number such as "111" further down is no version.
    QTest::newRow("two parts") << QJsonValue("1.2") << "1.2";
    QTest::newRow("two digits") << QJsonValue("1.1.10") << "1.1.10";
    QTest::newRow("leading v") << QJsonValue("v1.1.1") << "1.1.1";
    // A label is dropped, not compared, but it needs its mark (-, + or ~) and some text after it,
    // as the rejected rows "1.1.5-" and "1.1.5rc1" show.
    QTest::newRow("label ignored") << QJsonValue("1.1.1-rc1") << "1.1.1";
    QTest::newRow("packaging label ignored") << QJsonValue("2.0-1") << "2.0";
    QTest::newRow("build label ignored") << QJsonValue("2.0+build.3") << "2.0";
    QTest::newRow("tilde label ignored") << QJsonValue("1.2~beta1") << "1.2";
    QTest::newRow("letter O for a zero") << QJsonValue("1.1.O") << QString();
    QTest::newRow("comma for a dot") << QJsonValue("1.2,0") << QString();
    QTest::newRow("trailing dot") << QJsonValue("1.1.5.") << QString();
    QTest::newRow("trailing blank") << QJsonValue("1.1.5 ") << QString();
    QTest::newRow("empty label") << QJsonValue("1.1.5-") << QString();
    QTest::newRow("label without its mark") << QJsonValue("1.1.5rc1") << QString();
    QTest::newRow("two dots") << QJsonValue("1..5") << QString();
    QTest::newRow("digits of another script") << QJsonValue(QString::fromUtf8("1.\u0661")) << QString();
    // 99999999999 exceeds 2147483647, the largest value of a 32-bit int, so the whole text is
    // refused instead of being cut to "1".
    QTest::newRow("number too large for a part") << QJsonValue("1.99999999999") << QString();
    QTest::newRow("no dot") << QJsonValue("111") << QString();
    QTest::newRow("empty") << QJsonValue("") << QString();
    QTest::newRow("no digits") << QJsonValue("latest") << QString();
    QTest::newRow("dot without a second number") << QJsonValue("1.") << QString();
    QTest::newRow("letter first") << QJsonValue("a1.1.1") << QString();
    QTest::newRow("blank first") << QJsonValue(" 1.1.1") << QString();
    // Refused for its JSON type: the same characters in a string, "1.1", have the form of a valid
    // version.
    QTest::newRow("JSON number") << QJsonValue(1.1) << QString();
    QTest::newRow("JSON null") << QJsonValue(QJsonValue::Null) << QString();
    QTest::newRow("JSON array") << QJsonValue(QJsonArray{"1.1.1"}) << QString();
}

void tst_Versions::parse()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, version);

    const std::optional<QVersionNumber> parsed = Version::parse(value);

    QCOMPARE(parsed.has_value(), !version.isEmpty());
    // QVersionNumber's own equality tells 1.2 from 1.2.0, so this also checks that parse() keeps
    // the number of parts as written.
    if (parsed)
        QCOMPARE(*parsed, QVersionNumber::fromString(version));
}

void tst_Versions::order_data()
{
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");
    // The second part decides, 1 against 2. With the dots merely left out, 1110 would come after
    // 120.
    QTest::newRow("two-digit part") << "1.1.10"
                                    << "1.2.0";
    QTest::newRow("new major release") << "1.9.9"
                                       << "2.0";
    // The first part decides, whatever the number of parts that follow.
    QTest::newRow("new major release, one part more") << "1.1.0"
                                                      << "2.0.0.1";
    QTest::newRow("release candidate of the same numbers is that release") << "1.1.0"
                                                                           << "1.1.1-rc1";
}

void tst_Versions::order()
{
    QFETCH(QString, older);
    QFETCH(QString, newer);
    // Dereferenced without a check, so each row of order_data() must hold two versions that parse.
    const QVersionNumber a = *Version::parse(older);
    const QVersionNumber b = *Version::parse(newer);
    QVERIFY(Version::compare(a, b) < 0);
    QVERIFY(Version::compare(b, a) > 0);
    // Missing parts count as zero. QVersionNumber's own comparison would put 1.2 before 1.2.0, so
    // Version::compare() has to differ from it here.
    QCOMPARE(
        Version::compare(*Version::parse(QStringLiteral("1.2")), *Version::parse(QStringLiteral("1.2.0"))),
        0);
}

// Boards in the field run versions of three single digits: for them nothing may change.
void tst_Versions::singleDigitVersionsKeepTheirOrder()
{
    QList<QPair<QString, QVersionNumber>> versions;
    for (int i = 0; i < 1000; ++i) {
        // Splits i into its three digits: 457 gives 457 / 100 = 4, 457 / 10 % 10 = 5 and 457 % 10
        // = 7, so "4.5.7". The loop covers 0.0.0 to 9.9.9.
        const QString text = QStringLiteral("%1.%2.%3").arg(i / 100).arg(i / 10 % 10).arg(i % 10);
        versions << qMakePair(text, *Version::parse(text));
    }
    int differences = 0;
    for (const auto &[leftText, left] : versions) {
        const int leftNumber = versionTextToInt(leftText);
        for (const auto &[rightText, right] : versions) {
            const int byNumber = leftNumber - versionTextToInt(rightText);
            const int byVersion = Version::compare(left, right);
            // Just the signs have to agree, not the distances. Checking "less" and "equal" settles
            // "greater" as well. Differences are counted over the million pairs and compared once
            // at the end.
            if ((byNumber < 0) != (byVersion < 0) || (byNumber == 0) != (byVersion == 0))
                ++differences;
        }
    }
    QCOMPARE(differences, 0);
}

void tst_Versions::sectionDue_data()
{
    QTest::addColumn<QString>("fromVersion");
    QTest::addColumn<QString>("beforeVersion");
    QTest::addColumn<bool>("due");
    QTest::newRow("below") << "1.1.5"
                           << "1.1.6" << true;
    // The limit itself is excluded: a board already at BeforeVersion does not need the section.
    QTest::newRow("equal") << "1.1.6"
                           << "1.1.6" << false;
    QTest::newRow("equal, written shorter") << "1.2"
                                            << "1.2.0" << false;
    QTest::newRow("two-digit part below") << "1.1.10"
                                          << "1.2.0" << true;
    QTest::newRow("new major release") << "2.0"
                                       << "1.1.6" << false;
    // If either side is no version, the section is not due, even with its switch on.
    QTest::newRow("unknown from-version") << "111"
                                          << "1.1.6" << false;
    QTest::newRow("unknown limit") << "1.1.1"
                                   << "latest" << false;
}

void tst_Versions::sectionDue()
{
    QFETCH(QString, fromVersion);
    QFETCH(QString, beforeVersion);
    QFETCH(bool, due);
    UpdateSection section;
    section.needUpdate = true;
    section.beforeVersionNumber = Version::parse(beforeVersion);

    QCOMPARE(section.isDueFor(Version::parse(fromVersion)), due);
    // The switch overrides the versions: once it is off, even the rows that were due must no
    // longer be.
    section.needUpdate = false;
    QVERIFY(!section.isDueFor(Version::parse(fromVersion)));
}

QTEST_GUILESS_MAIN(tst_Versions)
#include "tst_versions.moc"
