/*
 * Checks ConfigShape with two data-driven tests that need no files or device. For the first,
 * withLib() puts one Lib section into an otherwise well-formed configuration, so that a row's
 * expectation concerns Lib alone, and check() must answer with no problem or exactly one. The
 * second asks nearestName() about single words against five section names. Each _data slot fills a
 * table, and the slot it is named after runs once per row.
 */
#include "configshape.h"

#include <QJsonDocument>
#include <QTest>

// The configuration's shape as the tool expects it, and the names a slip is probably for.
class tst_ConfigShape : public QObject
{
    Q_OBJECT

private slots:
    void findsEachSlipOnce_data();
    void findsEachSlipOnce();
    void suggestsNearNames_data();
    void suggestsNearNames();
};

namespace {

// The sections beside Lib must stay free of problems, as one more would break the count in every
// row. Driver has no BeforeVersion and Apt_Get has a "-rc1" suffix, so both forms have to pass as
// well formed.
const char *const kWellFormed = R"({
    "Kernel": {"NeedUpdate": true, "BeforeVersion": "1.1.5"},
    "AutoRun": {"NeedUpdate": false, "BeforeVersion": "1.1.5"},
    "Apt_Get": {"NeedUpdate": true, "BeforeVersion": "1.1.5-rc1"},
    "Driver": {"NeedUpdate": true},
    "Lib": {"NeedUpdate": true, "BeforeVersion": "1.1.5"}
})";

// Undefined stands for "no Lib at all", as JSON itself has no such value; anything else, even a
// plain `true`, replaces the section.
QJsonObject withLib(const QJsonValue &lib)
{
    QJsonObject root = QJsonDocument::fromJson(kWellFormed).object();
    if (lib.isUndefined())
        root.remove("Lib");
    else
        root.insert("Lib", lib);
    return root;
}

} // namespace

void tst_ConfigShape::findsEachSlipOnce_data()
{
    QTest::addColumn<QJsonObject>("root");
    QTest::addColumn<int>("kind"); // -1: no problem
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("suggestion");
    QTest::addColumn<bool>("affectsDueSection");
    using Kind = ConfigShape::Problem::Kind;

    QTest::newRow("well formed") << withLib(QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "1.1.5"}})
                                 << -1 << QString() << QString() << false;
    // The same key is accepted at both levels, here 300 in Lib and 60 beside the sections.
    QJsonObject withLimits = withLib(QJsonObject{{"NeedUpdate", true}, {"TimeLimitSeconds", 300}});
    withLimits.insert("TimeLimitSeconds", 60);
    QTest::newRow("time limits in a section and at the top level")
        << withLimits << -1 << QString() << QString() << false;
    // A wrong time limit leaves affectsDueSection false although NeedUpdate is true, unlike a
    // wrong NeedUpdate or BeforeVersion below.
    QTest::newRow("time limit as a text")
        << withLib(QJsonObject{{"NeedUpdate", true}, {"TimeLimitSeconds", "300"}}) << int(Kind::WrongType)
        << "/Lib/TimeLimitSeconds" << QString() << false;
    QTest::newRow("time limit of no whole seconds")
        << withLib(QJsonObject{{"NeedUpdate", true}, {"TimeLimitSeconds", 1.5}}) << int(Kind::WrongType)
        << "/Lib/TimeLimitSeconds" << QString() << false;
    QTest::newRow("section missing") << withLib(QJsonValue::Undefined) << int(Kind::MissingSection) << "/Lib"
                                     << QString() << true;
    // Lib is taken out before "lib" goes in, so the one problem expected is the unknown name; a
    // second one for the missing Lib would fail the size check.
    QJsonObject lowerCase = withLib(QJsonValue::Undefined);
    lowerCase.insert("lib", QJsonObject{{"NeedUpdate", true}});
    QTest::newRow("section in lower case") << lowerCase << int(Kind::UnknownSection) << "/lib"
                                           << "Lib" << true;
    QTest::newRow("section not an object")
        << withLib(true) << int(Kind::SectionNotObject) << "/Lib" << QString() << true;
    QTest::newRow("NeedUpdate as a text") << withLib(QJsonObject{{"NeedUpdate", "true"}})
                                          << int(Kind::WrongType) << "/Lib/NeedUpdate" << QString() << true;
    QTest::newRow("NeedUpdate misspelt")
        << withLib(QJsonObject{{"NeedUpdte", true}}) << int(Kind::UnknownKey) << "/Lib/NeedUpdte"
        << "NeedUpdate" << true;
    QTest::newRow("BeforeVersion misspelt")
        << withLib(QJsonObject{{"NeedUpdate", true}, {"BeforeVerison", "1.1.5"}}) << int(Kind::UnknownKey)
        << "/Lib/BeforeVerison"
        << "BeforeVersion" << true;
    // No suggestion and no effect on the due section, whereas the misspelt keys above have both.
    QTest::newRow("a key near nothing") << withLib(QJsonObject{{"NeedUpdate", true}, {"Comment", "x"}})
                                        << int(Kind::UnknownKey) << "/Lib/Comment" << QString() << false;
    QTest::newRow("BeforeVersion as a number")
        << withLib(QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", 115}}) << int(Kind::WrongType)
        << "/Lib/BeforeVersion" << QString() << true;
    // The last character is the letter O, not a zero. With NeedUpdate true this touches a due
    // section; the next row has a trailing dot and NeedUpdate false, so it does not.
    QTest::newRow("BeforeVersion no version, section due")
        << withLib(QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "1.1.O"}}) << int(Kind::NotAVersion)
        << "/Lib/BeforeVersion" << QString() << true;
    QTest::newRow("BeforeVersion no version, section not marked")
        << withLib(QJsonObject{{"NeedUpdate", false}, {"BeforeVersion", "1.1.5."}}) << int(Kind::NotAVersion)
        << "/Lib/BeforeVersion" << QString() << false;
}

void tst_ConfigShape::findsEachSlipOnce()
{
    QFETCH(QJsonObject, root);
    QFETCH(int, kind);
    QFETCH(QString, pointer);
    QFETCH(QString, suggestion);
    QFETCH(bool, affectsDueSection);

    const QList<ConfigShape::Problem> problems = ConfigShape::check(root);

    // A row without a problem ends here, as first() below needs a list that is not empty.
    if (kind < 0) {
        QVERIFY(problems.isEmpty());
        return;
    }
    QCOMPARE(problems.size(), 1);
    const ConfigShape::Problem &problem = problems.first();
    QCOMPARE(int(problem.kind), kind);
    QCOMPARE(problem.pointer, pointer);
    QCOMPARE(problem.suggestion, suggestion);
    QCOMPARE(problem.affectsDueSection, affectsDueSection);
    // The section is Lib in every row with a problem, even where the key was written "lib" or is
    // missing.
    QVERIFY(problem.section.has_value());
    QCOMPARE(*problem.section, SectionId::Lib);
    QVERIFY(!problem.message.isEmpty());
}

void tst_ConfigShape::suggestsNearNames_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("nearest");
    QTest::newRow("case") << "driver"
                          << "Driver";
    QTest::newRow("letter left out") << "Kernl"
                                     << "Kernel";
    QTest::newRow("letters swapped") << "AutoRnu"
                                     << "AutoRun";
    QTest::newRow("dash for underscore") << "Apt-Get"
                                         << "Apt_Get";
    QTest::newRow("the name itself") << "Lib"
                                     << "";
    QTest::newRow("too far") << "Firmware"
                             << "";
    // "Lob2" is two edits from "Lib", one letter changed and one added, which is too much for a
    // name of three letters.
    QTest::newRow("short names need to be close") << "Lob2"
                                                  << "";
}

void tst_ConfigShape::suggestsNearNames()
{
    QFETCH(QString, word);
    QFETCH(QString, nearest);
    QCOMPARE(ConfigShape::nearestName(word, {"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"}), nearest);
}

QTEST_GUILESS_MAIN(tst_ConfigShape)
#include "tst_configshape.moc"
