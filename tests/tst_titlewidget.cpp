#include "titlewidget.h"
#include "ui_titlewidget.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString kTitle = QStringLiteral("Tarvell Processor");
const QColor kStripColour(0x2D, 0x33, 0x36);

QString imageButtonStyle(const QString &name, const QString &image)
{
    const QString prefix = QStringLiteral(":/device/icons/icon/") + image;
    return QStringLiteral("QPushButton#%1{color:#8C8C8C;font-family: Arial;font-size: 18px;border:none;"
                          "border-image:url(%2_normal.png);}"
                          "QPushButton#%1:hover{background-color:rgba(77, 191, 239, 255);color:#ffffff;"
                          "font-family: Arial;font-size: 18px;border:none;border-image:url(%2_hover.png);}"
                          "QPushButton#%1:pressed{background-color:#434343;color:#ffffff;font-family: "
                          "Arial;font-size: 18px;border:none;border-image:url(%2_pressed.png);}")
        .arg(name, prefix);
}

// The bar is grabbed whole: a button grabbed alone would show the window colour through its transparent
// background instead of the strip.
QColor pixelAtCentre(QWidget *bar, QWidget *child)
{
    return bar->grab().toImage().pixelColor(child->mapTo(bar, child->rect().center()));
}

// The info button keeps the platform's bevel around its fill, so its centre is only close to the fill.
bool isCloseTo(const QColor &actual, const QColor &expected, int tolerance)
{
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

    void formDeclaresMembersInBuildOrder();
    void formAloneHasProvisionalTexts();
    void widgetTree_data();
    void widgetTree();
    void layoutSpacingAndMargins_data();
    void layoutSpacingAndMargins();
    void layoutItemsInOrder();
    void sizeLimits_data();
    void sizeLimits();
    void textsAfterConstruction();
    void setTitleStringKeepsStoredTitle();
    void styleSheets_data();
    void styleSheets();
    void iconIsTheBundledImage();
    void stripIsDarkAndButtonsBlankAtRest();
    void pressedButtonFills_data();
    void pressedButtonFills();
    void oneSignalPerClick_data();
    void oneSignalPerClick();
    void hiddenButtonsLeaveIconAndTitleAtLeft();
    void renamedByEmbeddingFormKeepsStyles();
    void metaObjectMethods_data();
    void metaObjectMethods();
    void metaObjectHasNoProperties();

private:
    template <typename T> T *child(const char *name) const
    {
        return m_bar->findChild<T *>(QString::fromLatin1(name));
    }

    std::unique_ptr<QWidget> m_window;
    titleWidget *m_bar = nullptr;
};

void tst_TitleWidget::init()
{
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar = new titleWidget(m_window.get());
    layout->addWidget(m_bar);
    layout->addStretch();
    m_window->resize(720, 100);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_TitleWidget::cleanup()
{
    m_window.reset();
    m_bar = nullptr;
}

void tst_TitleWidget::formDeclaresMembersInBuildOrder()
{
    Ui_titleWidget form;
    const QList<const void *> members{&form.horizontalLayout,       &form.title_frame,
                                      &form.frame_horizontalLayout, &form.label_horizontalLayout,
                                      &form.appicon_label,          &form.title_label,
                                      &form.horizontalSpacer,       &form.button_horizontalLayout,
                                      &form.info_pushButton,        &form.min_pushButton,
                                      &form.close_pushButton};
    for (qsizetype i = 1; i < members.size(); ++i)
        QVERIFY2(members.at(i - 1) < members.at(i), qPrintable(QStringLiteral("member %1").arg(i)));
}

void tst_TitleWidget::formAloneHasProvisionalTexts()
{
    QWidget widget;
    Ui_titleWidget form;
    form.setupUi(&widget);

    QCOMPARE(widget.objectName(), QStringLiteral("titleWidget"));
    QCOMPARE(widget.size(), QSize(720, 40));
    QCOMPARE(widget.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(form.title_label->text(), QStringLiteral("Tarvell Processor V1.0.0"));
    QCOMPARE(form.appicon_label->text(), QString());
    QCOMPARE(form.info_pushButton->text(), QString());
    QCOMPARE(form.min_pushButton->text(), QStringLiteral("_"));
    QCOMPARE(form.close_pushButton->text(), QStringLiteral("X"));
    // The form's own image path names nothing in the bundle; only the widget's set-up loads the icon.
    QVERIFY(form.appicon_label->pixmap().isNull());
    QVERIFY(form.appicon_label->hasScaledContents());
    QCOMPARE(form.info_pushButton->minimumSize(), QSize(0, 40));
    QCOMPARE(form.info_pushButton->maximumSize(), QSize(16777215, 40));
}

void tst_TitleWidget::widgetTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");

    QTest::newRow("outer layout") << "horizontalLayout"
                                  << "QHBoxLayout"
                                  << "titleWidget";
    QTest::newRow("frame") << "title_frame"
                           << "QFrame"
                           << "titleWidget";
    QTest::newRow("frame layout") << "frame_horizontalLayout"
                                  << "QHBoxLayout"
                                  << "title_frame";
    QTest::newRow("label layout") << "label_horizontalLayout"
                                  << "QHBoxLayout"
                                  << "frame_horizontalLayout";
    QTest::newRow("icon") << "appicon_label"
                          << "QLabel"
                          << "title_frame";
    QTest::newRow("title") << "title_label"
                           << "QLabel"
                           << "title_frame";
    QTest::newRow("button layout") << "button_horizontalLayout"
                                   << "QHBoxLayout"
                                   << "frame_horizontalLayout";
    QTest::newRow("info") << "info_pushButton"
                          << "QPushButton"
                          << "title_frame";
    QTest::newRow("min") << "min_pushButton"
                         << "QPushButton"
                         << "title_frame";
    QTest::newRow("close") << "close_pushButton"
                           << "QPushButton"
                           << "title_frame";
}

void tst_TitleWidget::widgetTree()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);

    QCOMPARE(m_bar->objectName(), QStringLiteral("titleWidget"));
    const QList<QObject *> found = m_bar->findChildren<QObject *>(name);
    QCOMPARE(found.size(), 1);
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
    QVERIFY(found.first()->parent());
    QCOMPARE(found.first()->parent()->objectName(), parentName);
}

void tst_TitleWidget::layoutSpacingAndMargins_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<QMargins>("margins");

    QTest::newRow("outer") << "horizontalLayout" << 0 << QMargins(0, 0, 0, 0);
    QTest::newRow("frame") << "frame_horizontalLayout" << 0 << QMargins(0, 0, 0, 0);
    QTest::newRow("icon and title") << "label_horizontalLayout" << 8 << QMargins(12, 4, 12, 4);
    // Left, top and bottom are left to the style, which gives a nested layout none.
    QTest::newRow("buttons") << "button_horizontalLayout" << 0 << QMargins(0, 0, 0, 0);
}

void tst_TitleWidget::layoutSpacingAndMargins()
{
    QFETCH(QString, name);
    QFETCH(int, spacing);
    QFETCH(QMargins, margins);

    auto *layout = m_bar->findChild<QLayout *>(name);
    QVERIFY(layout);
    QCOMPARE(layout->spacing(), spacing);
    QCOMPARE(layout->contentsMargins(), margins);
}

void tst_TitleWidget::layoutItemsInOrder()
{
    QCOMPARE(m_bar->layout(), child<QLayout>("horizontalLayout"));
    QCOMPARE(m_bar->layout()->count(), 1);
    QCOMPARE(m_bar->layout()->itemAt(0)->widget(), child<QWidget>("title_frame"));

    auto *frameLayout = child<QHBoxLayout>("frame_horizontalLayout");
    QCOMPARE(child<QWidget>("title_frame")->layout(), frameLayout);
    QCOMPARE(frameLayout->count(), 3);
    QCOMPARE(frameLayout->itemAt(0)->layout(), child<QLayout>("label_horizontalLayout"));
    QSpacerItem *spacer = frameLayout->itemAt(1)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(369, 20));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(frameLayout->itemAt(2)->layout(), child<QLayout>("button_horizontalLayout"));

    const QList<QPair<const char *, QStringList>> nested{
        {"label_horizontalLayout", {"appicon_label", "title_label"}},
        {"button_horizontalLayout", {"info_pushButton", "min_pushButton", "close_pushButton"}}};
    for (const auto &[layoutName, widgetNames] : nested) {
        auto *layout = child<QBoxLayout>(layoutName);
        QCOMPARE(layout->count(), widgetNames.size());
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            QVERIFY(item->widget());
            QCOMPARE(item->widget()->objectName(), widgetNames.at(i));
            QCOMPARE(item->alignment(), Qt::Alignment());
            QCOMPARE(layout->stretch(i), 0);
        }
    }
}

void tst_TitleWidget::sizeLimits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");

    QTest::newRow("frame") << "title_frame" << QSize(0, 40) << QSize(16777215, 40);
    QTest::newRow("icon") << "appicon_label" << QSize(28, 28) << QSize(28, 28);
    QTest::newRow("title") << "title_label" << QSize(0, 21) << QSize(16777215, 21);
    QTest::newRow("info") << "info_pushButton" << QSize(40, 40) << QSize(40, 40);
    QTest::newRow("min") << "min_pushButton" << QSize(40, 40) << QSize(40, 40);
    QTest::newRow("close") << "close_pushButton" << QSize(40, 40) << QSize(40, 40);
}

void tst_TitleWidget::sizeLimits()
{
    QFETCH(QString, name);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);

    QCOMPARE(m_bar->minimumSize(), QSize(720, 40));
    QCOMPARE(m_bar->maximumSize(), QSize(16777215, 40));
    QCOMPARE(m_bar->size(), QSize(720, 40));

    auto *widget = m_bar->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->minimumSize(), minimum);
    QCOMPARE(widget->maximumSize(), maximum);
    QCOMPARE(widget->height(), minimum.height());
    if (minimum.width() == maximum.width())
        QCOMPARE(widget->width(), minimum.width());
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
        QVERIFY2(button->isVisible(), name);
    }
}

void tst_TitleWidget::setTitleStringKeepsStoredTitle()
{
    m_bar->setTitleString(QStringLiteral("Camera 2"));

    QCOMPARE(child<QLabel>("title_label")->text(), QStringLiteral("Camera 2"));
    QCOMPARE(m_bar->getTitleString(), kTitle);
}

void tst_TitleWidget::styleSheets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("styleSheet");

    QTest::newRow("frame") << "title_frame"
                           << "QFrame#title_frame{background-color: #2D3336;border: 0px solid #8C8C8C;}";
    QTest::newRow("title") << "title_label"
                           << "QLabel#title_label{color:#8C8C8C;font-weight:400;font-family: Arial;"
                              "font-size: 18px;}";
    QTest::newRow("min") << "min_pushButton" << imageButtonStyle("min_pushButton", "min");
    QTest::newRow("close") << "close_pushButton" << imageButtonStyle("close_pushButton", "close");
    QTest::newRow("info") << "info_pushButton"
                          << "QPushButton#info_pushButton{color:#8C8C8C;font-family: Arial;font-size: 18px;}"
                             "QPushButton#info_pushButton:hover{background-color:rgba(77, 191, 239, 255);"
                             "color:#ffffff;font-family: Arial;font-size: 18px;}"
                             "QPushButton#info_pushButton:pressed{background-color:#434343;color:#ffffff;"
                             "font-family: Arial;font-size: 18px;}";
    QTest::newRow("icon has none") << "appicon_label"
                                   << "";
    QTest::newRow("bar has none") << "titleWidget"
                                  << "";
}

void tst_TitleWidget::styleSheets()
{
    QFETCH(QString, name);
    QFETCH(QString, styleSheet);

    QWidget *widget = name == m_bar->objectName() ? m_bar : m_bar->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->styleSheet(), styleSheet);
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
    QCOMPARE(shown, scaledByLabel.convertToFormat(shown.format()));

    // The info button's icon names no image, so the button stays empty.
    auto *info = child<QPushButton>("info_pushButton");
    QCOMPARE(info->iconSize(), QSize(16, 16));
    QVERIFY(info->icon().pixmap(16, 16).isNull());
}

void tst_TitleWidget::stripIsDarkAndButtonsBlankAtRest()
{
    const QImage bar = m_bar->grab().toImage();
    QCOMPARE(bar.size(), QSize(720, 40));
    // Between the title and the buttons only the strip shows.
    QCOMPARE(bar.pixelColor(400, 2), kStripColour);
    QCOMPARE(bar.pixelColor(400, 37), kStripColour);
    for (const char *name : {"info_pushButton", "min_pushButton", "close_pushButton"}) {
        const QRect area = child<QWidget>(name)->geometry().translated(child<QWidget>("title_frame")->pos());
        for (int y = area.top(); y <= area.bottom(); y += 3) {
            for (int x = area.left(); x <= area.right(); x += 3)
                QCOMPARE(bar.pixelColor(x, y), kStripColour);
        }
    }
    // The icon sits in the strip at the left edge, inside the label layout's margins.
    const QRect icon = child<QWidget>("appicon_label")->geometry();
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
    QTest::addColumn<int>("signalIndex");

    QTest::newRow("min") << "min_pushButton" << 0;
    QTest::newRow("close") << "close_pushButton" << 1;
    QTest::newRow("info") << "info_pushButton" << 2;
}

void tst_TitleWidget::oneSignalPerClick()
{
    QFETCH(QString, button);
    QFETCH(int, signalIndex);

    QSignalSpy minSpy(m_bar, &titleWidget::signal_MinButtonClicked);
    QSignalSpy closeSpy(m_bar, &titleWidget::signal_CloseButtonClicked);
    QSignalSpy infoSpy(m_bar, &titleWidget::signal_InofButtonClicked);
    const QList<QSignalSpy *> spies{&minSpy, &closeSpy, &infoSpy};

    auto *pushButton = m_bar->findChild<QPushButton *>(button);
    QVERIFY(pushButton);
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QCoreApplication::processEvents();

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
    QCoreApplication::processEvents();

    for (const char *name : {"info_pushButton", "min_pushButton", "close_pushButton"})
        QVERIFY2(!child<QWidget>(name)->isVisible(), name);
    QCOMPARE(child<QWidget>("appicon_label")->pos(), iconBefore);
    QCOMPARE(child<QWidget>("title_label")->pos(), titleBefore);
    auto *frame = child<QWidget>("title_frame");
    QSpacerItem *spacer = frame->layout()->itemAt(1)->spacerItem();
    QCOMPARE(spacer->geometry().right(), frame->contentsRect().right());

    m_bar->setCloseButtonVisible(true);
    QCoreApplication::processEvents();
    QVERIFY(child<QWidget>("close_pushButton")->isVisible());
    QCOMPARE(child<QWidget>("close_pushButton")->geometry().right(), frame->contentsRect().right());
}

void tst_TitleWidget::renamedByEmbeddingFormKeepsStyles()
{
    m_bar->setObjectName(QStringLiteral("title_widget"));

    QCOMPARE(m_bar->grab().toImage().pixelColor(400, 20), kStripColour);
    QCOMPARE(child<QWidget>("title_frame")->styleSheet(),
             QStringLiteral("QFrame#title_frame{background-color: #2D3336;border: 0px solid #8C8C8C;}"));
}

void tst_TitleWidget::metaObjectMethods_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QMetaMethod::MethodType>("type");
    QTest::addColumn<QMetaMethod::Access>("access");

    QTest::newRow("0") << 0 << QByteArray("signal_MinButtonClicked()") << QMetaMethod::Signal
                       << QMetaMethod::Public;
    QTest::newRow("1") << 1 << QByteArray("signal_CloseButtonClicked()") << QMetaMethod::Signal
                       << QMetaMethod::Public;
    QTest::newRow("2") << 2 << QByteArray("signal_InofButtonClicked()") << QMetaMethod::Signal
                       << QMetaMethod::Public;
    QTest::newRow("3") << 3 << QByteArray("slot_MinButtonClicked()") << QMetaMethod::Slot
                       << QMetaMethod::Protected;
    QTest::newRow("4") << 4 << QByteArray("slot_CloseButtonClicked()") << QMetaMethod::Slot
                       << QMetaMethod::Protected;
    QTest::newRow("5") << 5 << QByteArray("slot_InfoButtonClicked()") << QMetaMethod::Slot
                       << QMetaMethod::Protected;
}

void tst_TitleWidget::metaObjectMethods()
{
    QFETCH(int, index);
    QFETCH(QByteArray, signature);
    QFETCH(QMetaMethod::MethodType, type);
    QFETCH(QMetaMethod::Access, access);

    const QMetaObject &meta = titleWidget::staticMetaObject;
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 6);
    const QMetaMethod method = meta.method(meta.methodOffset() + index);
    QCOMPARE(method.methodSignature(), signature);
    QCOMPARE(method.methodType(), type);
    QCOMPARE(method.access(), access);
    QCOMPARE(method.returnMetaType(), QMetaType::fromType<void>());
    QCOMPARE(method.parameterCount(), 0);
}

void tst_TitleWidget::metaObjectHasNoProperties()
{
    const QMetaObject &meta = titleWidget::staticMetaObject;
    QCOMPARE(meta.className(), "titleWidget");
    QCOMPARE(meta.superClass(), &QWidget::staticMetaObject);
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
}

QTEST_MAIN(tst_TitleWidget)
#include "tst_titlewidget.moc"
