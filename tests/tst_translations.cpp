/*
 * Checks that the shipped translations match the texts in the source code and that the right one
 * is loaded. One lupdate run at the start extracts the current texts into a temporary TS file;
 * each language's own TS file is then read by the same parser and compared with them in both
 * directions. Other tests list the embedded files and install a translator for a given locale.
 * Installed translators are removed after each row so that no language carries over to the next.
 */
#include "translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// Kept in ascending order, because it is compared with a directory listing sorted by name.
const QStringList kShipped{QStringLiteral("de"), QStringLiteral("zh_CN")};

struct Message
{
    QString translation;
    QString type; // "unfinished", "vanished", "obsolete", or empty for a finished one
};

using Key = QPair<QString, QString>; // context, source text

// Stores a message at each translation element under the context and source text read last, which
// relies on TS files placing those two first. A repeated key replaces the earlier entry. On
// failure the error text is set and whatever was read so far is returned; on success the error is
// left untouched, so callers pass in an empty string.
QHash<Key, Message> readTs(const QString &path, QString *error)
{
    QHash<Key, Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context, source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // Has to come before readElementText, which moves the reader on to the end tag, where
            // the attributes are no longer available.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            messages.insert({context, source}, {xml.readElementText(), type});
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return messages;
}

// Sorting lets a translation reorder its placeholders: "%1 of %2" and "%2 of %1" both give %1, %2.
// Repeats are kept, so the number of uses must agree as well.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression placeholder(QStringLiteral("%\\d"));
    QStringList found;
    for (auto match = placeholder.globalMatch(text); match.hasNext();)
        found << match.next().captured();
    found.sort();
    return found;
}

} // namespace

// The texts a person reads, in every language the tool ships: each has a finished translation, with the
// same placeholders, and the language of the board's locale is the one loaded.
class tst_Translations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shippedLanguagesAreEmbedded();
    void everySourceTextTranslated_data();
    void everySourceTextTranslated();
    void languageOfTheLocale_data();
    void languageOfTheLocale();
    void cleanup();

private:
    QTemporaryDir m_dir;
    QHash<Key, Message> m_sourceTexts;
};

// The source texts as the code has them now, extracted by lupdate, so that a text added without its
// translations fails here.
void tst_Translations::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    const QString ts = m_dir.filePath(QStringLiteral("sources.ts"));
    QProcess lupdate;
    // Merged so that the failure message below also contains what lupdate wrote to standard error.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    // Both macros must expand to string literals, as the source folder is joined to "/src" by
    // literal concatenation.
    lupdate.start(QStringLiteral(UPDATE_CHECK_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                   QStringLiteral("none"), QStringLiteral(UPDATE_CHECK_SOURCE_DIR "/src"),
                   QStringLiteral("-ts"), ts});
    // Waits up to five minutes, and also fails if the program could not be started.
    QVERIFY2(lupdate.waitForFinished(300000), qPrintable(lupdate.errorString()));
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
             lupdate.readAll().constData());
    QString error;
    m_sourceTexts = readTs(ts, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Guards against an extraction that reports success but found next to nothing, which would
    // leave hardly any texts to check.
    QVERIFY2(m_sourceTexts.size() > 50, qPrintable(QString::number(m_sourceTexts.size())));
    QVERIFY(m_sourceTexts.contains(
        {QStringLiteral("ProgressLine"), QStringLiteral("Do not switch off the camera.")}));
}

void tst_Translations::shippedLanguagesAreEmbedded()
{
    QStringList embedded;
    // Cuts the name at its first dot and drops the 13 characters of the prefix: update_check_zh_CN
    // becomes zh_CN.
    for (const QString &file : QDir(QStringLiteral(":/i18n")).entryList(QDir::Files, QDir::Name))
        embedded << file.section(QLatin1Char('.'), 0, 0).mid(int(qstrlen("update_check_")));
    QCOMPARE(embedded, kShipped);
}

void tst_Translations::everySourceTextTranslated_data()
{
    QTest::addColumn<QString>("language");
    for (const QString &language : kShipped)
        QTest::newRow(qPrintable(language)) << language;
}

void tst_Translations::everySourceTextTranslated()
{
    QFETCH(QString, language);
    QString error;
    const QHash<Key, Message> shipped =
        readTs(QStringLiteral(UPDATE_CHECK_SOURCE_DIR "/i18n/update_check_%1.ts").arg(language), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Problems are collected instead of stopping at the first, so one run lists every text that
    // needs work. Each source text is reported under the first category that fits.
    QStringList problems;
    for (auto text = m_sourceTexts.cbegin(); text != m_sourceTexts.cend(); ++text) {
        const QString where = text.key().first + QLatin1String(": ") + text.key().second;
        const auto translated = shipped.constFind(text.key());
        if (translated == shipped.cend())
            problems << QStringLiteral("missing: ") + where;
        else if (!translated->type.isEmpty() || translated->translation.trimmed().isEmpty())
            problems << QStringLiteral("not finished: ") + where;
        else if (placeholders(translated->translation) != placeholders(text.key().second))
            problems << QStringLiteral("placeholders differ: ") + where;
    }
    // The reverse direction finds entries whose source text was changed or removed. Entries marked
    // vanished or obsolete are reported too, since the reader keeps them.
    for (auto text = shipped.cbegin(); text != shipped.cend(); ++text) {
        if (!m_sourceTexts.contains(text.key()))
            problems << QStringLiteral("no longer in the code: ") + text.key().first + ": " +
                            text.key().second;
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void tst_Translations::languageOfTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("warning");

    QTest::newRow("German") << "de_DE"
                            << "de"
                            << "Schalten Sie die Kamera nicht aus.";
    QTest::newRow("German of Austria") << "de_AT"
                                       << "de"
                                       << "Schalten Sie die Kamera nicht aus.";
    QTest::newRow("Simplified Chinese") << "zh_CN"
                                        << "zh_CN"
                                        << "请勿关闭相机。";
    // An empty language is the expected answer when no translation fits; the text then stays as
    // written in the source.
    QTest::newRow("French: English") << "fr_FR" << QString() << "Do not switch off the camera.";
    QTest::newRow("C: English") << "C" << QString() << "Do not switch off the camera.";
}

void tst_Translations::languageOfTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QFETCH(QString, warning);

    QCOMPARE(Translations::install(*QCoreApplication::instance(), QLocale(locale)), language);
    // Looking up a real text proves that the catalogue was loaded, beyond install returning its
    // name.
    QCOMPARE(QCoreApplication::translate("ProgressLine", "Do not switch off the camera."), warning);
}

void tst_Translations::cleanup()
{
    // Finds the translators as children of the application. The list is a separate copy, so
    // deleting them while looping over it is fine.
    for (QTranslator *translator : QCoreApplication::instance()->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

QTEST_GUILESS_MAIN(tst_Translations)
#include "tst_translations.moc"
