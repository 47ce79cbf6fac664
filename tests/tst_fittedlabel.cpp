/*
 * Shows a label in a real dialog and checks that it fits step texts and closing messages into at
 * most two lines without disturbing the window around it. A fresh dialog is built for each test
 * run, and the tests share it through the member pointers. The data functions supply texts, window
 * widths and expected results. The checks first measure a text in the label's own font, then set
 * it and compare what the label displays with the full text. The last test reaches the label
 * through a progress object fed with the steps of an update.
 */
#include "fittedlabel.h"
#include "progressline.h"
#include "translations.h"
#include "ui_checkrunenvdialog.h"

#include <QDialog>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTranslator>

#include <algorithm>
#include <memory>

namespace {

// The result a data row expects. It selects both the width a text must have before the test starts
// and the checks made on the displayed text afterwards.
enum class Shown
{
    OnOneLine,
    OnTwoLines,
    Shortened
};

constexpr QChar kEllipsis(0x2026);
// The size the form must open with, which init() checks. The expected results in the data rows
// rest on this width, so a change to the form's size means going through them again.
const QSize kWindowSize(755, 456);
// One word of 200 characters (3 + 192 + 5) with no space to break at, so it cannot be wrapped
// between words.
const QString kLongName = QStringLiteral("lib") + QString(192, QLatin1Char('y')) + QStringLiteral(".so.1");

// A Chinese character is a word of its own, and so is the ideographic punctuation between them.
bool isWordOfItsOwn(QChar c)
{
    // The two ranges cover marks such as the ideographic full stop (U+3002) and the full-width
    // parentheses and colon (U+FF08, U+FF09, U+FF1A), which the script test alone does not catch.
    return c.script() == QChar::Script_Han || (c.unicode() >= 0x3000 && c.unicode() <= 0x303F) ||
           (c.unicode() >= 0xFF00 && c.unicode() <= 0xFF60);
}

// Splits a text at white space and around each Chinese character or mark. For example, "库
// abc（0:07）" gives 库, abc, （, 0:07 and ）. A line break counts as white space, so a text broken
// over two lines gives the same words as the unbroken one, provided the break falls between words.
QStringList wordsOf(const QString &text)
{
    QStringList words;
    QString word;
    // Does nothing when no word has been collected, so runs of spaces and neighbouring Chinese
    // characters add no empty entries.
    const auto endWord = [&] {
        if (!word.isEmpty())
            words << word;
        word.clear();
    };
    for (const QChar c : text) {
        if (c.isSpace()) {
            endWord();
        } else if (isWordOfItsOwn(c)) {
            endWord();
            words << QString(c);
        } else {
            word += c;
        }
    }
    // The last word has no separator after it and would otherwise be lost.
    endWord();
    return words;
}

bool startsWith(const QStringList &words, const QStringList &start)
{
    // mid() returns fewer words when the list is too short, so the comparison then fails. An empty
    // start matches any list.
    return words.mid(0, start.size()) == start;
}

bool endsWith(const QStringList &words, const QStringList &end)
{
    // The size is tested first so that the position passed to mid() cannot be negative.
    return words.size() >= end.size() && words.mid(words.size() - end.size()) == end;
}

} // namespace

// Lets the enum travel through QVariant in the test table. The macro has to stand at global scope,
// hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(Shown)

// The step line under the log view, in the dialog's own form at the dialog's size and in its font, with
// the texts the window shows in English, German and Chinese.
class tst_FittedLabel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each data row, not just around each test function,
    // so no row sees a text or width left by another.
    void init();
    void cleanup();

    void fitsWithoutWideningOrHeightening_data();
    void fitsWithoutWideningOrHeightening();
    void fitsAgainWhenItsRoomChanges();
    void longestOutcomesFitOnTwoLines_data();
    void longestOutcomesFitOnTwoLines();

private:
    // The room of one line, as the label has it now.
    qreal room() const { return m_label->contentsRect().width(); }
    // Measures the text as a single line in the label's current font, so the result can be
    // compared with room() or with twice that.
    qreal widthOf(const QString &text) const
    {
        return QFontMetricsF(m_label->font()).horizontalAdvance(text);
    }
    void resizeWindow(int width);

    // The dialog owns the widgets. The form object and m_label only point at them, so neither may
    // be used after the dialog is gone.
    std::unique_ptr<QDialog> m_window;
    std::unique_ptr<Ui_CheckRunEnvDialog> m_form;
    FittedLabel *m_label = nullptr;
};

void tst_FittedLabel::init()
{
    m_window = std::make_unique<QDialog>();
    m_form = std::make_unique<Ui_CheckRunEnvDialog>();
    m_form->setupUi(m_window.get());
    m_label = m_form->step_label;
    // Fixes family and pixel size, because whether a text takes one line or two depends on the
    // font.
    m_label->setStyleSheet(QStringLiteral("QLabel#step_label{font-family: Arial;font-size: 13px;}"));
    m_window->show();
    // Sizes are reliable only once the window is shown and laid out, so the tests must not measure
    // before this.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(m_window->size(), kWindowSize);
}

void tst_FittedLabel::cleanup()
{
    m_form.reset();
    m_window.reset();
    m_label = nullptr;
}

void tst_FittedLabel::resizeWindow(int width)
{
    m_window->resize(width, kWindowSize.height());
    // Retries while events are handled, so the caller goes on only when the label is as wide as
    // the log view. Measuring room() before that could give the old width.
    QTRY_COMPARE(m_label->width(), m_form->process_textBrowser->width());
}

void tst_FittedLabel::fitsWithoutWideningOrHeightening_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Shown>("shown");
    // For a shortened text: what must stay readable of its start and of its end.
    QTest::addColumn<QString>("start");
    // Both stay empty in rows that expect no shortening, where they are not looked at.
    QTest::addColumn<QString>("end");

    const int asBuilt = kWindowSize.width();
    const QString partAndStep = QStringLiteral("Part 2 of 2 · Step 2 of 2: Libraries");
    QTest::newRow("en: a step and its count")
        << asBuilt << partAndStep + QStringLiteral(" (312 of 508)") << Shown::OnOneLine << ""
        << "";
    QTest::newRow("en: the restart's reason")
        << asBuilt
        << QStringLiteral(
               "Restarting to go on with the update (installed: System packages, Drivers, Libraries). "
               "After the restart: Kernel, Start-up files.")
        << Shown::OnTwoLines << ""
        << "";
    QTest::newRow("en: a library name longer than a line")
        << asBuilt
        << QStringLiteral("%1: copying the library %2 (running for 0:07)").arg(partAndStep, kLongName)
        << Shown::Shortened << partAndStep + QStringLiteral(": copying the library")
        << QStringLiteral("(running for 0:07)");
    // The same text as in the two-line row above. Only the window width differs, which turns two
    // lines into a shortened text.
    QTest::newRow("en: the restart's reason in a narrow window")
        << 400
        << QStringLiteral(
               "Restarting to go on with the update (installed: System packages, Drivers, Libraries). "
               "After the restart: Kernel, Start-up files.")
        << Shown::Shortened << QStringLiteral("Restarting") << QStringLiteral("Start-up files.");

    const QString teilUndSchritt = QStringLiteral("Teil 2 von 2 · Schritt 2 von 2: Bibliotheken");
    const QString neustart =
        QStringLiteral("Neustart, um mit dem Update fortzufahren (installiert: Systempakete, "
                       "Treiber, Bibliotheken). Nach dem Neustart: Kernel, Startdateien.");
    QTest::newRow("de: a step and its count")
        << asBuilt << teilUndSchritt + QStringLiteral(" (312 von 508)") << Shown::OnOneLine << ""
        << "";
    QTest::newRow("de: the restart's reason") << asBuilt << neustart << Shown::OnTwoLines << ""
                                              << "";
    QTest::newRow("de: a library name longer than a line")
        << asBuilt
        << QStringLiteral("%1: die Bibliothek %2 wird kopiert (läuft seit 0:07)")
               .arg(teilUndSchritt, kLongName)
        << Shown::Shortened << teilUndSchritt + QStringLiteral(": die Bibliothek")
        << QStringLiteral("wird kopiert (läuft seit 0:07)");
    QTest::newRow("de: the restart's reason in a narrow window")
        << 400 << neustart << Shown::Shortened << QStringLiteral("Neustart,")
        << QStringLiteral("Startdateien.");

    const QString teilUndSchrittZh = QStringLiteral("第 2/2 部分 · 第 2/2 步：库");
    const QString neustartZh =
        QStringLiteral("正在重启以继续更新（已安装：系统软件包、驱动、库）。重启后：内核、启动文件。");
    QTest::newRow("zh: a step and its count")
        << asBuilt << teilUndSchrittZh + QStringLiteral("（312/508）") << Shown::OnOneLine << ""
        << "";
    // These 38 characters need more than one line at 400 but no more than two. The last row
    // doubles them to go past two lines.
    QTest::newRow("zh: the restart's reason in a narrow window")
        << 400 << neustartZh << Shown::OnTwoLines << ""
        << "";
    QTest::newRow("zh: a library name longer than a line")
        << asBuilt << QStringLiteral("%1：正在复制库 %2（已运行 0:07）").arg(teilUndSchrittZh, kLongName)
        << Shown::Shortened << teilUndSchrittZh + QStringLiteral("：正在复制库")
        << QStringLiteral("（已运行 0:07）");
    QTest::newRow("zh: the restart's reason, twice, in a narrow window")
        << 400 << neustartZh + neustartZh << Shown::Shortened << QStringLiteral("正在重启")
        << QStringLiteral("启动文件。");
}

// Whatever the text, the window keeps its size and the log view its place; the label shows the text on
// one line, on two, or only then shortened between whole words, each line within the label's room.
void tst_FittedLabel::fitsWithoutWideningOrHeightening()
{
    QFETCH(int, windowWidth);
    QFETCH(QString, text);
    QFETCH(Shown, shown);
    QFETCH(QString, start);
    QFETCH(QString, end);

    // The window gets its width before anything is measured, since both the room and the reference
    // geometry below depend on it.
    resizeWindow(windowWidth);
    const QRect logView = m_form->process_textBrowser->geometry();
    const int labelHeight = m_label->height();
    // The row is about what its name says only if the text has the width it is meant to have.
    if (shown == Shown::OnOneLine)
        QVERIFY2(widthOf(text) <= room(), "the text is too wide for one line");
    else
        QVERIFY2(widthOf(text) > room(), "the text fits on one line");
    if (shown == Shown::Shortened) {
        const QStringList words = wordsOf(text);
        // There are two ways to need shortening: a single word wider than a line, or more text
        // than two lines have room for. With a room of 700, a text of 1500 qualifies because it
        // exceeds 1400.
        const bool wordWiderThanALine = std::any_of(
            words.cbegin(), words.cend(), [&](const QString &word) { return widthOf(word) > room(); });
        QVERIFY2(wordWiderThanALine || widthOf(text) > 2 * room(), "two lines may hold the text");
    }

    // Must exist before the text is set, or a signal sent during that call would be missed.
    QSignalSpy shortened(m_label, &FittedLabel::shortened);
    m_label->setFullText(text);
    // Lets pending layout work run first, so that a window or log view pushed out of size by the
    // text shows up in the comparisons below.
    QCoreApplication::processEvents();

    // fullText() must keep the text as given, while text() holds what is displayed, with its line
    // break or ellipsis.
    QCOMPARE(m_label->fullText(), text);
    QCOMPARE(m_window->size(), QSize(windowWidth, kWindowSize.height()));
    QCOMPARE(m_form->process_textBrowser->geometry(), logView);
    QCOMPARE(m_label->height(), labelHeight);
    const QStringList lines = m_label->text().split(QLatin1Char('\n'));
    QVERIFY2(lines.size() <= 2, qPrintable(m_label->text()));
    for (const QString &line : lines)
        QVERIFY2(widthOf(line) <= room(), qPrintable(line));
    // Measures the text with its line breaks, so two lines must also fit in height and not be cut
    // off at the bottom.
    QVERIFY2(QFontMetrics(m_label->font()).size(0, m_label->text()).height() <=
                 m_label->contentsRect().height(),
             qPrintable(m_label->text()));

    switch (shown) {
    case Shown::OnOneLine:
        QCOMPARE(m_label->text(), text);
        QCOMPARE(shortened.count(), 0);
        break;
    case Shown::OnTwoLines: {
        QCOMPARE(lines.size(), 2);
        // An empty line would pass the start and end checks below without proving anything.
        QVERIFY(!lines.first().isEmpty() && !lines.last().isEmpty());
        QVERIFY2(text.startsWith(lines.first()) && text.endsWith(lines.last()), qPrintable(m_label->text()));
        // What lies between the two lines in the full text may only be white space. For "a b c"
        // shown as "a b" and "c", the remainder is one space. Between Chinese characters it may be
        // nothing at all.
        QVERIFY2(text.mid(lines.first().size(), text.size() - lines.first().size() - lines.last().size())
                     .trimmed()
                     .isEmpty(),
                 qPrintable(m_label->text()));
        QCOMPARE(shortened.count(), 0);
        break;
    }
    case Shown::Shortened: {
        QCOMPARE(shortened.count(), 1);
        QCOMPARE(shortened.first().first().toString(), text);
        QCOMPARE(m_label->text().count(kEllipsis), 1);
        // Comparing word lists shows that no word was cut: half a word before or after the
        // ellipsis would equal no entry of the full text.
        const QStringList whole = wordsOf(text);
        const QStringList head = wordsOf(m_label->text().section(kEllipsis, 0, 0));
        const QStringList tail = wordsOf(m_label->text().section(kEllipsis, 1));
        QVERIFY2(startsWith(whole, head), qPrintable(m_label->text()));
        QVERIFY2(endsWith(whole, tail), qPrintable(m_label->text()));
        // At least one word must be gone, which also rules out head and tail overlapping. With
        // four words, a head of two and a tail of one pass (3 < 4), while two and two do not.
        QVERIFY2(head.size() + tail.size() < whole.size(), qPrintable(m_label->text()));
        QVERIFY2(startsWith(head, wordsOf(start)), qPrintable(m_label->text()));
        QVERIFY2(endsWith(tail, wordsOf(end)), qPrintable(m_label->text()));
        break;
    }
    }
}

// A wider window takes the text back onto one line, a narrower one onto two, with nothing shortened.
void tst_FittedLabel::fitsAgainWhenItsRoomChanges()
{
    const QString text = QStringLiteral("Neustart, um das Update abzuschließen (installiert: Systempakete, "
                                        "Treiber, Bibliotheken). Danach startet die Kamera-Anwendung.");
    // Watches all three widths, so the count at the end covers the resizes too.
    QSignalSpy shortened(m_label, &FittedLabel::shortened);
    m_label->setFullText(text);
    // More than one line but less than two, so the text needs a break at the built width and has a
    // chance of fitting on one line at 1400.
    QVERIFY2(widthOf(text) > room() && widthOf(text) < 2 * room(),
             "the text does not fill one and a half lines");
    QCOMPARE(m_label->text().count(QLatin1Char('\n')), 1);

    resizeWindow(1400);
    // The text is not set again. The label has to refit it by itself after the resize, hence the
    // retrying comparison.
    QTRY_COMPARE(m_label->text(), text);

    resizeWindow(kWindowSize.width());
    QTRY_COMPARE(m_label->text().count(QLatin1Char('\n')), 1);
    // The line break may stand in place of a space, so both are removed before checking that no
    // other character was lost.
    QCOMPARE(m_label->text().remove(QLatin1Char('\n')).remove(QLatin1Char(' ')), QString(text).remove(' '));
    QCOMPARE(shortened.count(), 0);
    QCOMPARE(m_label->fullText(), text);
}

// Needs only the class declaration, so test functions may still be defined below it.
QTEST_MAIN(tst_FittedLabel)
void tst_FittedLabel::longestOutcomesFitOnTwoLines_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("outcome");

    // Three languages times six outcomes give 18 rows, named like "de: retry". The outcome string
    // is also what the test branches on.
    for (const char *language : {"en", "de", "zh_CN"}) {
        for (const char *outcome :
             {"retry", "givenup", "notrecorded", "preparation", "restarting", "nokernel"})
            QTest::addRow("%s: %s", language, outcome)
                << QString::fromLatin1(language) << QString::fromLatin1(outcome);
    }
}

// The longest outcomes, with every section of an update left due, in the outcome's own look: two lines of
// the window as built hold each, so that nothing of what the owner must do is left out.
void tst_FittedLabel::longestOutcomesFitOnTwoLines()
{
    QFETCH(QString, language);
    QFETCH(QString, outcome);
    const QLocale locale(language == "en" ? QLocale::English
                                          : (language == "de" ? QLocale::German : QLocale::Chinese));
    // Stops the row if the expected translation is not the one installed; otherwise the wrong
    // language would be measured. For English the returned name is empty. This has to come before
    // the progress line produces its texts.
    QCOMPARE(Translations::install(*qApp, locale), language == "en" ? QString() : language);

    // Collects what the progress line hands to its callback. It is declared first because the
    // callback keeps a reference to it.
    QStringList journaled;
    ProgressLine line(m_label, m_form->warning_label, m_form->progress_bar,
                      [&](const QString &text) { journaled << text; });
    const QList<SectionId> sections{SectionId::Kernel, SectionId::AutoRun, SectionId::AptGet,
                                    SectionId::Driver, SectionId::Lib};
    QList<PlannedStep> steps;
    for (SectionId section : sections)
        steps.append(
            {section, 100, section == SectionId::Kernel || section == SectionId::AutoRun ? 0 : 1, false});
    // The plan is given first, then the steps are started and ended, and the outcome is asked for
    // last.
    line.planned(steps);
    ProgressTracker::Next next = ProgressTracker::Next::CameraApplication;
    if (outcome == "restarting") {
        line.stepStarted(SectionId::Kernel);
        line.stepEnded(SectionId::Kernel, true);
        line.stepStarted(SectionId::AutoRun);
        line.stepEnded(SectionId::AutoRun, true);
        next = ProgressTracker::Next::Restart;
    } else if (outcome == "nokernel") {
        line.stepStarted(SectionId::Kernel);
        line.stepEnded(SectionId::Kernel, false);
        line.kernelNotInstalled();
        next = ProgressTracker::Next::StaysOpen;
    } else {
        // Each step is started and ended with false, so none of the five sections counts as done.
        for (SectionId section : sections) {
            line.stepStarted(section);
            line.stepEnded(section, false);
        }
        // The four remaining outcomes differ only in these arguments. "retry" passes all sections,
        // 1, 3, true, true; "givenup" all sections, 3, 3, false, true; "notrecorded" all sections,
        // 1, 3, false, false; "preparation" an empty list, 1, 3, true, true.
        line.leftDue(outcome == "preparation" ? QList<SectionId>() : sections, outcome == "givenup" ? 3 : 1,
                     3, outcome == "retry" || outcome == "preparation", outcome != "notrecorded");
    }
    const ProgressTracker::Outcome shown = line.showOutcome(next);
    QCoreApplication::processEvents();
    // Done before the checks, because a failing check returns from the function at once and the
    // translators would then stay installed for the next row.
    for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }

    QVERIFY(shown.kind != ProgressTracker::Outcome::Kind::None);
    QCOMPARE(m_label->fullText(), shown.text);
    QVERIFY2(journaled.isEmpty(), qPrintable(m_label->text()));
    // Together with the line count below, this shows that the whole outcome fits in two lines.
    QVERIFY2(!m_label->text().contains(kEllipsis), qPrintable(m_label->text()));
    QVERIFY2(m_label->text().count(QLatin1Char('\n')) <= 1, qPrintable(m_label->text()));
    QLabel *nextLine = m_form->warning_label;
    QCOMPARE(nextLine->text(), shown.next);
    const QRect nextRoom = nextLine->contentsRect();
    // The hint on what comes next is wrapped by its own label, so it is measured with word wrap at
    // that label's width, and its height must stay within the label.
    QVERIFY2(
        QFontMetrics(nextLine->font()).boundingRect(nextRoom, Qt::TextWordWrap, nextLine->text()).height() <=
            nextRoom.height(),
        qPrintable(nextLine->text()));
    QCOMPARE(m_window->size(), kWindowSize);
}

#include "tst_fittedlabel.moc"
