/*
 * Pins down a dialog's look and structure in three ways: by finding its parts by object name, by
 * comparing widget rectangles after a resize, and by reading pixels from a grabbed image. Each
 * test row gets a new dialog whose start is held back before anything is shown, so the test itself
 * decides when to show and resize it. Tests that measure a resized window first wait for exposure,
 * then resize and handle events, since the layouts settle through events. Sizes and colours are
 * compared exactly, so a changed margin, height or colour in the dialog needs the matching numbers
 * changed here.
 */
#include "checkrunenvdialog.h"
#include "heldstart.h"
#include "titlewidget.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <memory>

namespace {

const QString kHeadline = QStringLiteral("Checking and Updating the system environment. After the end, the "
                                         "system will auto reboot if necessary.");
// Counted from the frame's contents rectangle, not from the window's edge, so the frame's border
// comes on top of it.
constexpr int kInset = 20;

// The height of the rows of the image that hold text, from the first such row to the last.
int textHeight(const QImage &image, const QColor &background)
{
    // -1 stands for "no text row yet", because row 0 is itself a possible first row.
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        // One differing pixel makes the row count as text, so faint smoothed edges count too and
        // the rest of the row can be skipped.
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != background) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    // Both ends are included: text from row 5 to row 17 gives 13. Empty rows between wrapped lines
    // count as well, and an image without text gives 0.
    return first < 0 ? 0 : last - first + 1;
}

} // namespace

// The check dialog's window as the dialog builds it, with its flows held back.
class tst_CheckDialogWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void namesOthersRelyOn_data();
    void namesOthersRelyOn();
    void window();
    void textsAndHiddenButtons();
    void geometry_data();
    void geometry();
    void headlineWrapsWhenNarrow();
    void renderedColours();

private:
    // Searches all descendants and matches name and type together, so T must be the part's class
    // or a base of it, as QWidget is for the headline. Otherwise the result is null.
    template <typename T> T *child(const char *name) const
    {
        return m_dialog->findChild<T *>(QString::fromLatin1(name));
    }
    // Taken from the whole window, since the label alone would be drawn without the frame behind it.
    QImage grabHeadline() const
    {
        // The label's own position is relative to its parent, so its origin is mapped to the
        // dialog before cutting the area out of the dialog's picture.
        auto *headline = child<QWidget>("process_label");
        return m_dialog->grab(QRect(headline->mapTo(m_dialog.get(), QPoint()), headline->size())).toImage();
    }

    std::unique_ptr<CheckRunEnvDialog> m_dialog;
};

void tst_CheckDialogWindow::init()
{
    m_dialog = std::make_unique<CheckRunEnvDialog>(false);
    holdStartBack(*m_dialog);
}

// Runs after a failed test too, so no window is left over for the next row.
void tst_CheckDialogWindow::cleanup()
{
    m_dialog.reset();
}

// The names that the flows, the style sheets and the title bar's users find the window's parts by.
void tst_CheckDialogWindow::namesOthersRelyOn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");

    QTest::newRow("dialog") << "CheckRunEnvDialog"
                            << "CheckRunEnvDialog";
    QTest::newRow("dialog layout") << "cre_gridLayout"
                                   << "QGridLayout";
    QTest::newRow("frame") << "mainFrame"
                           << "QFrame";
    QTest::newRow("frame layout") << "mainframe_gridLayout"
                                  << "QGridLayout";
    QTest::newRow("headline") << "process_label"
                              << "QLabel";
    QTest::newRow("title bar") << "title_widget"
                               << "titleWidget";
    QTest::newRow("log view") << "process_textBrowser"
                              << "QTextBrowser";
}

void tst_CheckDialogWindow::namesOthersRelyOn()
{
    QFETCH(QString, name);
    QFETCH(QString, className);

    // findChild() looks only below the object it is called on, so the row for the dialog itself
    // needs its own branch.
    QObject *found = name == m_dialog->objectName() ? m_dialog.get() : m_dialog->findChild<QObject *>(name);
    QVERIFY(found);
    // Compares the exact class, so even a subclass of the expected one fails here, where a cast
    // would accept it.
    QCOMPARE(QString::fromLatin1(found->metaObject()->className()), className);
}

void tst_CheckDialogWindow::window()
{
    // The whole set of flags is compared, so an additional window hint fails as well as a missing
    // one.
    QCOMPARE(m_dialog->windowFlags(), Qt::Dialog | Qt::FramelessWindowHint);
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Tarvell Processor"));
    // The title bar holds a title of its own, which has to agree with the window's.
    QCOMPARE(m_dialog->windowTitle(), child<titleWidget>("title_widget")->getTitleString());
    QCOMPARE(m_dialog->size(), QSize(755, 456));
    QVERIFY(!m_dialog->isModal());
}

void tst_CheckDialogWindow::textsAndHiddenButtons()
{
    QCOMPARE(child<QLabel>("process_label")->text(), kHeadline);
    QVERIFY(child<QLabel>("process_label")->wordWrap());
    QVERIFY(child<QTextBrowser>("process_textBrowser")->document()->isEmpty());
    QCOMPARE(child<QLabel>("title_label")->text(), QStringLiteral("Tarvell Processor"));

    // A child of a window that is not shown reports itself as not visible. Without showing the
    // dialog first, the check on the buttons below would pass whatever their state.
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    const QList<QPushButton *> buttons = child<QWidget>("title_widget")->findChildren<QPushButton *>();
    // Guards the loop, which would pass without checking anything if no button were found.
    QCOMPARE(buttons.size(), 3);
    for (QPushButton *button : buttons)
        QVERIFY2(!button->isVisible(), qPrintable(button->objectName()));
    QVERIFY(child<QWidget>("appicon_label")->isVisible());
    QVERIFY(child<QWidget>("title_label")->isVisible());
}

void tst_CheckDialogWindow::geometry_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("as built") << QSize(755, 456);
    QTest::newRow("wider and taller") << QSize(1100, 700);
    QTest::newRow("narrower than the title bar's own minimum") << QSize(400, 456);
    QTest::newRow("lower") << QSize(755, 300);
}

void tst_CheckDialogWindow::geometry()
{
    QFETCH(QSize, size);

    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    m_dialog->resize(size);
    QCoreApplication::processEvents();
    // Fails if some part's minimum size keeps the window from shrinking, which the 400 pixel wide
    // row is there to catch.
    QCOMPARE(m_dialog->size(), size);

    auto *frame = child<QFrame>("mainFrame");
    QCOMPARE(frame->geometry(), m_dialog->rect());
    const QRect inside = frame->contentsRect();
    const QRect title = child<QWidget>("title_widget")->geometry();
    const QRect headline = child<QWidget>("process_label")->geometry();
    const QRect log = child<QWidget>("process_textBrowser")->geometry();

    QCOMPARE(title, QRect(inside.left(), inside.top(), inside.width(), 40));

    QCOMPARE(headline.height(), 80);
    // QRect::bottom() is the last row inside the rectangle, so the neighbour below starts one
    // further down: a title bar in rows 1 to 40 puts the headline at 41.
    QCOMPARE(headline.top(), title.bottom() + 1);
    QCOMPARE(headline.left() - inside.left(), kInset);
    QCOMPARE(inside.right() - headline.right(), kInset);

    QCOMPARE(log.top(), headline.bottom() + 1);
    QCOMPARE(log.left(), headline.left());
    QCOMPARE(log.width(), headline.width());

    // The progress line takes its room from the log view, whatever the window's size.
    const QRect progress = child<QWidget>("progress_widget")->geometry();
    QCOMPARE(progress.top(), log.bottom() + 1);
    QCOMPARE(progress.left(), log.left());
    QCOMPARE(progress.width(), log.width());
    QCOMPARE(inside.bottom() - progress.bottom(), kInset);
    // The log view gets whatever height the fixed parts leave. With a one-pixel border, a window
    // 456 high has 454 inside, so the log view has 314 less the progress line's height.
    QCOMPARE(log.height(), inside.height() - 40 - 80 - kInset - progress.height());
}

void tst_CheckDialogWindow::headlineWrapsWhenNarrow()
{
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    auto *headline = child<QLabel>("process_label");
    const QColor background(0x47, 0x4E, 0x53);

    const int lineSpacing = QFontMetrics(headline->font()).lineSpacing();
    QCOMPARE(headline->font().pixelSize(), 14);

    m_dialog->resize(1400, 456);
    QCoreApplication::processEvents();
    const int wide = textHeight(grabHeadline(), background);
    // The lower bound matters: a blank picture has a text height of 0 and would otherwise pass as
    // a single line.
    QVERIFY2(wide > 0 && wide <= lineSpacing, qPrintable(QString::number(wide)));

    m_dialog->resize(400, 456);
    QCoreApplication::processEvents();
    QCOMPARE(headline->height(), 80);
    const QImage narrow = grabHeadline();
    const int wrapped = textHeight(narrow, background);
    // Two lines of text cannot cover more than two line spacings, so passing this means the
    // headline has wrapped to at least three lines.
    QVERIFY2(wrapped > 2 * lineSpacing,
             qPrintable(QStringLiteral("%1 > 2 * %2").arg(wrapped).arg(lineSpacing)));
    // The wrapped lines stay inside the label: its first and last rows are free of text.
    for (int x = 0; x < narrow.width(); ++x) {
        QCOMPARE(narrow.pixelColor(x, 0), background);
        QCOMPARE(narrow.pixelColor(x, narrow.height() - 1), background);
    }
}

void tst_CheckDialogWindow::renderedColours()
{
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    const QImage image = m_dialog->grab().toImage();
    const QColor border(0x51, 0x58, 0x5E);
    const QColor frame(0x47, 0x4E, 0x53);
    const QColor strip(0x2D, 0x33, 0x36);

    // The window is 755 by 456, so column 754 and row 455 are its last ones. The points ten pixels
    // further in lie in the margins beside and below the log view, where the frame shows through.
    QCOMPARE(image.pixelColor(0, 200), border);
    QCOMPARE(image.pixelColor(754, 200), border);
    QCOMPARE(image.pixelColor(377, 455), border);
    QCOMPARE(image.pixelColor(10, 200), frame);
    QCOMPARE(image.pixelColor(744, 200), frame);
    QCOMPARE(image.pixelColor(377, 445), frame);
    QCOMPARE(image.pixelColor(400, 20), strip);
    QCOMPARE(image.pixelColor(740, 20), strip);

    // The log view keeps the platform's look: its own base colour, not the frame's.
    const QWidget *log = child<QWidget>("process_textBrowser");
    const QPoint inLog = log->mapTo(m_dialog.get(), log->rect().center());
    QCOMPARE(image.pixelColor(inLog), log->palette().color(QPalette::Base));

    // Counts pure white pixels in the headline's rectangle at the built size, columns 21 to 733
    // and rows 41 to 120. Smoothed edges blend with the background and are not counted, hence a
    // modest threshold instead of an exact number.
    int white = 0;
    for (int y = 41; y < 121; ++y) {
        for (int x = 21; x < 734; ++x)
            white += image.pixelColor(x, y) == QColor(Qt::white);
    }
    QVERIFY2(white > 100, qPrintable(QString::number(white)));
}

QTEST_MAIN(tst_CheckDialogWindow)
#include "tst_checkdialogwindow.moc"
