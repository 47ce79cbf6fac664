/*
 * Tests a title bar widget from outside, through the child widgets it exposes by object name, its
 * setters, its signals and the pixels it paints. Before each row, init builds a fresh bar in a
 * shown 720 by 100 window, because positions and grabbed colours are only settled once the layout
 * has run; cleanup destroys the window and the bar with it. The tests reach the bar's parts by
 * name and compare sampled pixels with one strip colour. Functions ending in _data supply the rows
 * that their namesakes fetch.
 */
#include "titlewidget.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString kTitle = QStringLiteral("Tarvell Processor");
const QColor kStripColour(0x2D, 0x33, 0x36);

// The bar is grabbed whole: a button grabbed alone would show the window colour through its transparent
// background instead of the strip.
QColor pixelAtCentre(QWidget *bar, QWidget *child)
{
    // Maps the child's centre into the bar's coordinates, which serve directly as image pixels at
    // a device pixel ratio of 1. QRect::center rounds down, so a 40 by 40 button is sampled at its
    // own point (19, 19).
    return bar->grab().toImage().pixelColor(child->mapTo(bar, child->rect().center()));
}

// The info button keeps the platform's bevel around its fill, so its centre is only close to the fill.
bool isCloseTo(const QColor &actual, const QColor &expected, int tolerance)
{
    // Each channel is compared on its own and the limit itself still passes: with tolerance 8, an
    // expected 0x43 (67) accepts 59 to 75. A tolerance of 0 demands equal channels. Alpha is not
    // compared.
    return qAbs(actual.red() - expected.red()) <= tolerance &&
           qAbs(actual.green() - expected.green()) <= tolerance &&
           qAbs(actual.blue() - expected.blue()) <= tolerance;
}

} // namespace

// The title bar on its own, shown in a plain window of its own.
class tst_TitleWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void namesOthersRelyOn_data();
    void namesOthersRelyOn();
    void barKeepsItsHeightAtAnyWidth_data();
    void barKeepsItsHeightAtAnyWidth();
    void buttonsSitAtTheRightEdge();
    void textsAfterConstruction();
    void setTitleStringKeepsStoredTitle();
    void titleIsDrawnInGrey();
    void iconIsTheBundledImage();
    void stripIsDarkAndButtonsBlankAtRest();
    void pressedButtonFills_data();
    void pressedButtonFills();
    void oneSignalPerClick_data();
    void oneSignalPerClick();
    void hiddenButtonsLeaveIconAndTitleAtLeft();
    void renamedByEmbeddingFormKeepsItsLook();

private:
    // Searches all levels below the bar and yields null unless both the name and the type match.
    // The bar itself cannot be found this way.
    template <typename T> T *child(const char *name) const
    {
        return m_bar->findChild<T *>(QString::fromLatin1(name));
    }

    // Owns the whole widget tree, so resetting it deletes the bar too.
    std::unique_ptr<QWidget> m_window;
    // Borrowed: the window is its parent and deletes it. Valid only from init to cleanup.
    titleWidget *m_bar = nullptr;
};

void tst_TitleWidget::init()
{
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    // Without margins the bar gets the window's full width, which the checks against 720 and 1200
    // pixels depend on.
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar = new titleWidget(m_window.get());
    layout->addWidget(m_bar);
    // The stretch takes the spare height, so the bar stays at the top of the window with empty
    // window below it.
    layout->addStretch();
    m_window->resize(720, 100);
    m_window->show();
    // Positions and grabs are read only after the window is on screen. If it never appears, the
    // test function is not run for this row.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_TitleWidget::cleanup()
{
    m_window.reset();
    // The bar died with the window, so the pointer is cleared rather than left dangling until the
    // next init.
    m_bar = nullptr;
}

// The names that the embedding form, the style sheets and the window's users find the bar's parts by.
void tst_TitleWidget::namesOthersRelyOn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");

    QTest::newRow("bar") << "titleWidget"
                         << "titleWidget";
    QTest::newRow("strip") << "title_frame"
                           << "QFrame";
    QTest::newRow("icon") << "appicon_label"
                          << "QLabel";
    QTest::newRow("title") << "title_label"
                           << "QLabel";
    QTest::newRow("info") << "info_pushButton"
                          << "QPushButton";
    QTest::newRow("min") << "min_pushButton"
                         << "QPushButton";
    QTest::newRow("close") << "close_pushButton"
                           << "QPushButton";
    QTest::newRow("outer layout") << "horizontalLayout"
                                  << "QHBoxLayout";
    QTest::newRow("strip layout") << "frame_horizontalLayout"
                                  << "QHBoxLayout";
    QTest::newRow("icon and title layout") << "label_horizontalLayout"
                                           << "QHBoxLayout";
    QTest::newRow("button layout") << "button_horizontalLayout"
                                   << "QHBoxLayout";
    // Slot rows hold the signature in the normalised form that indexOfSlot compares as text. The
    // word slot in the class column is only a marker that selects this other kind of check.
    QTest::newRow("slot of min") << "slot_MinButtonClicked()"
                                 << "slot";
    QTest::newRow("slot of close") << "slot_CloseButtonClicked()"
                                   << "slot";
    QTest::newRow("slot of info") << "slot_InfoButtonClicked()"
                                  << "slot";
}

void tst_TitleWidget::namesOthersRelyOn()
{
    QFETCH(QString, name);
    QFETCH(QString, className);

    // Slots are not objects in the tree, so they are looked up in the meta object, where -1 means
    // not found.
    if (className == QLatin1String("slot")) {
        QVERIFY(titleWidget::staticMetaObject.indexOfSlot(qPrintable(name)) >= 0);
        return;
    }
    // findChild never returns the object it is called on, hence the separate comparison for the
    // bar. Asking for QObject instead of QWidget lets the layouts be found as well.
    QObject *found = name == m_bar->objectName() ? m_bar : m_bar->findChild<QObject *>(name);
    QVERIFY(found);
    QCOMPARE(QString::fromLatin1(found->metaObject()->className()), className);
}

void tst_TitleWidget::barKeepsItsHeightAtAnyWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("as built") << 720;
    QTest::newRow("wide") << 1200;
}

void tst_TitleWidget::barKeepsItsHeightAtAnyWidth()
{
    QFETCH(int, width);
    // The added height must go to the stretch and not to the bar, which has to stay 40 pixels
    // high.
    m_window->resize(width, 300);
    // Lets pending resize and layout events run before any size is read.
    QCoreApplication::processEvents();

    QCOMPARE(m_bar->size(), QSize(width, 40));
    const QImage bar = m_bar->grab().toImage();
    // The bar's rows run from 0 to 39, so rows 1 and 38 sample the strip just inside its top and
    // bottom edges.
    QCOMPARE(bar.pixelColor(width / 2, 1), kStripColour);
    QCOMPARE(bar.pixelColor(width / 2, 38), kStripColour);
    // Only the bar's 40 pixels are the strip; the window shows beneath it.
    QVERIFY(m_window->grab().toImage().pixelColor(width / 2, 45) != kStripColour);
}

void tst_TitleWidget::buttonsSitAtTheRightEdge()
{
    auto *frame = child<QWidget>("title_frame");
    const QRect info = child<QWidget>("info_pushButton")->geometry();
    const QRect min = child<QWidget>("min_pushButton")->geometry();
    const QRect close = child<QWidget>("close_pushButton")->geometry();
    for (const QRect &button : {info, min, close})
        QCOMPARE(button.size(), QSize(40, 40));
    // QRect::right is the last column inside the rectangle, so touching neighbours differ by one:
    // a 40-pixel button starting at 640 ends at 679 and the next starts at 680. These three checks
    // fix the order info, min, close, without gaps.
    QCOMPARE(close.right(), frame->contentsRect().right());
    QCOMPARE(min.right() + 1, close.left());
    QCOMPARE(info.right() + 1, min.left());
    QVERIFY(child<QWidget>("title_label")->geometry().right() < info.left());
}

void tst_TitleWidget::textsAfterConstruction()
{
    QCOMPARE(m_bar->getTitleString(), kTitle);
    QCOMPARE(child<QLabel>("title_label")->text(), kTitle);
    QCOMPARE(child<QLabel>("appicon_label")->text(), QString());
    for (const char *name : {"info_pushButton", "min_pushButton", "close_pushButton"}) {
        auto *button = child<QPushButton>(name);
        QCOMPARE(button->text(), QString());
        QVERIFY2(button->isFlat(), name);
        // isVisible is true only if the ancestors are shown as well, which init has seen to.
        QVERIFY2(button->isVisible(), name);
    }
}

void tst_TitleWidget::setTitleStringKeepsStoredTitle()
{
    // The setter changes the label alone; the getter goes on returning the title from
    // construction, so the two differ after this call.
    m_bar->setTitleString(QStringLiteral("Camera 2"));

    QCOMPARE(child<QLabel>("title_label")->text(), QStringLiteral("Camera 2"));
    QCOMPARE(m_bar->getTitleString(), kTitle);
}

void tst_TitleWidget::titleIsDrawnInGrey()
{
    auto *title = child<QWidget>("title_label");
    const QImage bar = m_bar->grab().toImage();
    // The label's geometry is relative to the strip, so the strip's position is added to reach the
    // bar's image.
    const QRect area = title->geometry().translated(child<QWidget>("title_frame")->pos());
    // Counts pixels of exactly this grey. Smoothed glyph edges blend with the strip and do not
    // count, so the low limit of 20 proves the text colour without depending on the shapes of a
    // font.
    int grey = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            grey += bar.pixelColor(x, y) == QColor(0x8C, 0x8C, 0x8C);
    }
    QVERIFY2(grey > 20, qPrintable(QString::number(grey)));
    QCOMPARE(title->font().pixelSize(), 18);
}

void tst_TitleWidget::iconIsTheBundledImage()
{
    auto *icon = child<QLabel>("appicon_label");
    QVERIFY(icon->hasScaledContents());
    QCOMPARE(icon->size(), QSize(28, 28));
    // The label holds the icon at its own size: what it would have made of the 1024-pixel picture.
    const QImage shown = icon->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(28, 28));
    const QImage scaledByLabel = QPixmap(QStringLiteral(":/icons/Tarvell.png"))
                                     .toImage()
                                     .scaled(28, 28, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Images of different formats never compare equal, so the expected picture takes the format of
    // the shown one first.
    QCOMPARE(shown, scaledByLabel.convertToFormat(shown.format()));

    // The info button's icon names no image, so the button stays empty.
    auto *info = child<QPushButton>("info_pushButton");
    QCOMPARE(info->iconSize(), QSize(16, 16));
    QVERIFY(info->icon().pixmap(16, 16).isNull());
}

void tst_TitleWidget::stripIsDarkAndButtonsBlankAtRest()
{
    const QImage bar = m_bar->grab().toImage();
    // The fixed coordinates below make sense only for a bar of this size.
    QCOMPARE(bar.size(), QSize(720, 40));
    // Between the title and the buttons only the strip shows.
    QCOMPARE(bar.pixelColor(400, 2), kStripColour);
    QCOMPARE(bar.pixelColor(400, 37), kStripColour);
    for (const char *name : {"info_pushButton", "min_pushButton", "close_pushButton"}) {
        const QRect area = child<QWidget>(name)->geometry().translated(child<QWidget>("title_frame")->pos());
        // Samples every third pixel: offsets 0 to 39 give 14 by 14 points for a 40-pixel button.
        // An icon, text or frame drawn over one of them fails the test.
        for (int y = area.top(); y <= area.bottom(); y += 3) {
            for (int x = area.left(); x <= area.right(); x += 3)
                QCOMPARE(bar.pixelColor(x, y), kStripColour);
        }
    }
    // The icon sits in the strip at the left edge, inside the label layout's margins.
    const QRect icon = child<QWidget>("appicon_label")->geometry();
    // A 28-pixel icon starting at row 6 ends at row 33 and leaves rows 34 to 39 free, so it is
    // vertically centred in the 40-pixel strip.
    QCOMPARE(icon.topLeft(), QPoint(12, 6));
    QVERIFY(bar.pixelColor(icon.center()) != kStripColour);
}

void tst_TitleWidget::pressedButtonFills_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("info") << "info_pushButton" << 8;
    QTest::newRow("min") << "min_pushButton" << 0;
    QTest::newRow("close") << "close_pushButton" << 0;
}

void tst_TitleWidget::pressedButtonFills()
{
    QFETCH(QString, name);
    QFETCH(int, tolerance);
    auto *button = m_bar->findChild<QPushButton *>(name);
    QVERIFY(button);

    // Press and release are sent separately so that the bar can be grabbed while the button is
    // held. The last comparison shows that the fill disappears again on release.
    QTest::mousePress(button, Qt::LeftButton);
    QVERIFY(button->isDown());
    const QColor pressed = pixelAtCentre(m_bar, button);
    QVERIFY2(isCloseTo(pressed, QColor(0x43, 0x43, 0x43), tolerance), qPrintable(pressed.name()));
    QTest::mouseRelease(button, Qt::LeftButton);
    QCOMPARE(pixelAtCentre(m_bar, button), kStripColour);
}

void tst_TitleWidget::oneSignalPerClick_data()
{
    QTest::addColumn<QString>("button");
    // Position in the spy list min, close, info, which is not the order of the buttons in the bar.
    QTest::addColumn<int>("signalIndex");

    QTest::newRow("min") << "min_pushButton" << 0;
    QTest::newRow("close") << "close_pushButton" << 1;
    QTest::newRow("info") << "info_pushButton" << 2;
}

void tst_TitleWidget::oneSignalPerClick()
{
    QFETCH(QString, button);
    QFETCH(int, signalIndex);

    // A spy records only what is emitted after its creation, so all three must exist before the
    // click.
    QSignalSpy minSpy(m_bar, &titleWidget::signal_MinButtonClicked);
    QSignalSpy closeSpy(m_bar, &titleWidget::signal_CloseButtonClicked);
    QSignalSpy infoSpy(m_bar, &titleWidget::signal_InofButtonClicked);
    const QList<QSignalSpy *> spies{&minSpy, &closeSpy, &infoSpy};

    auto *pushButton = m_bar->findChild<QPushButton *>(button);
    QVERIFY(pushButton);
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QCoreApplication::processEvents();

    // Checks the silent signals too: for min the counts must be 1, 0, 0. A button wired to two
    // signals, or connected twice, fails.
    for (int i = 0; i < spies.size(); ++i)
        QCOMPARE(spies.at(i)->count(), i == signalIndex ? 1 : 0);
    // The bar only reports the click: the window is neither closed nor minimised.
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
    QVERIFY(m_bar->isVisible());
}

void tst_TitleWidget::hiddenButtonsLeaveIconAndTitleAtLeft()
{
    const QPoint iconBefore = child<QWidget>("appicon_label")->pos();
    const QPoint titleBefore = child<QWidget>("title_label")->pos();

    m_bar->setMinButtonVisible(false);
    m_bar->setCloseButtonVisible(false);
    m_bar->setInfoButtonVisible(false);
    // Hiding a widget only posts a layout request; the positions are meaningful once it has been
    // handled.
    QCoreApplication::processEvents();

    for (const char *name : {"info_pushButton", "min_pushButton", "close_pushButton"})
        QVERIFY2(!child<QWidget>(name)->isVisible(), name);
    QCOMPARE(child<QWidget>("appicon_label")->pos(), iconBefore);
    QCOMPARE(child<QWidget>("title_label")->pos(), titleBefore);
    auto *frame = child<QWidget>("title_frame");
    // The room the buttons had is empty strip up to the right edge.
    const QPoint nearRightEdge(frame->contentsRect().right() - 2, 20);
    // childAt passes over hidden widgets, so null means that no visible child covers the point.
    QVERIFY(!frame->childAt(nearRightEdge));
    QCOMPARE(m_bar->grab().toImage().pixelColor(frame->mapTo(m_bar, nearRightEdge)), kStripColour);

    // Shown alone, the close button must return to the right edge although the other two stay
    // hidden.
    m_bar->setCloseButtonVisible(true);
    QCoreApplication::processEvents();
    QVERIFY(child<QWidget>("close_pushButton")->isVisible());
    QCOMPARE(child<QWidget>("close_pushButton")->geometry().right(), frame->contentsRect().right());
}

void tst_TitleWidget::renamedByEmbeddingFormKeepsItsLook()
{
    // A style rule that selects the bar by its object name would stop matching after this call, so
    // both the strip and the pressed fill are checked under the new name.
    m_bar->setObjectName(QStringLiteral("title_widget"));
    QCoreApplication::processEvents();

    QCOMPARE(m_bar->grab().toImage().pixelColor(400, 20), kStripColour);
    auto *close = child<QPushButton>("close_pushButton");
    QTest::mousePress(close, Qt::LeftButton);
    QCOMPARE(pixelAtCentre(m_bar, close), QColor(0x43, 0x43, 0x43));
    QTest::mouseRelease(close, Qt::LeftButton);
}

// Widgets need a QApplication, which this macro creates. The moc output is included because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_TitleWidget)
#include "tst_titlewidget.moc"
