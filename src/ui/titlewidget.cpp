#include "titlewidget.h"

#include "ui_titlewidget.h"

#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>

namespace {

constexpr int kButtonSide = 40;
constexpr int kIconSide = 28;
constexpr int kInfoIconSide = 16;
constexpr int kFontSizePx = 18;
constexpr int kFrameBorderPx = 0;

const QString kFrameTemplate =
    QStringLiteral("QFrame#%1{background-color: #2D3336;border: %2px solid #8C8C8C;}");
const QString kTitleTemplate =
    QStringLiteral("QLabel#%1{color:#8C8C8C;font-weight:400;font-family: Arial;font-size: %2px;}");
const QString kImageButtonTemplate = QStringLiteral(
    "QPushButton#%1{color:#8C8C8C;font-family: Arial;font-size: %2px;border:none;border-image:url(%3);}"
    "QPushButton#%1:hover{background-color:rgba(77, 191, 239, 255);color:#ffffff;font-family: "
    "Arial;font-size: %2px;border:none;border-image:url(%4);}"
    "QPushButton#%1:pressed{background-color:#434343;color:#ffffff;font-family: Arial;font-size: "
    "%2px;border:none;border-image:url(%5);}");
const QString kTextButtonTemplate = QStringLiteral(
    "QPushButton#%1{color:#8C8C8C;font-family: Arial;font-size: %2px;}"
    "QPushButton#%1:hover{background-color:rgba(77, 191, 239, 255);color:#ffffff;font-family: "
    "Arial;font-size: %2px;}"
    "QPushButton#%1:pressed{background-color:#434343;color:#ffffff;font-family: Arial;font-size: %2px;}");

const QString kTitle = QStringLiteral("Tarvell Processor");
// The application icon drawn at the label's size, pixel for pixel what the label makes of the 1024-pixel
// picture in ":/icons/Tarvell.png"; decoding that one would cost more than the rest of the window's set-up.
const QString kAppIconPath = QStringLiteral(":/titlebar/Tarvell.png");

// A flat square button without text whose three states take their border images from the ":/device/"
// icon folder, named <image>_normal, <image>_hover and <image>_pressed.
void initImageButton(QPushButton *button, const QString &image)
{
    const QString path = QStringLiteral(":/device/icons/icon/%1_%2.png");
    button->setFixedSize(kButtonSide, kButtonSide);
    button->setFlat(true);
    button->setText(QString());
    button->setStyleSheet(kImageButtonTemplate.arg(button->objectName())
                              .arg(kFontSizePx)
                              .arg(path.arg(image, QStringLiteral("normal")))
                              .arg(path.arg(image, QStringLiteral("hover")))
                              .arg(path.arg(image, QStringLiteral("pressed"))));
}

} // namespace

titleWidget::titleWidget(QWidget *parent) : QWidget(parent), ui(new Ui_titleWidget)
{
    ui->setupUi(this);
    m_titleString = kTitle;
    initUI();

    connect(ui->min_pushButton, SIGNAL(clicked(bool)), this, SLOT(slot_MinButtonClicked()));
    connect(ui->close_pushButton, SIGNAL(clicked(bool)), this, SLOT(slot_CloseButtonClicked()));
    connect(ui->info_pushButton, SIGNAL(clicked(bool)), this, SLOT(slot_InfoButtonClicked()));
}

titleWidget::~titleWidget()
{
    delete ui;
}

void titleWidget::loadLook()
{
    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(kFontSizePx);
    QFontMetrics(title).horizontalAdvance(kTitle);
    // Kept in the application's pixmap cache, where the icon label's loading finds it.
    QPixmap().load(kAppIconPath);
}

QString titleWidget::getTitleString()
{
    return m_titleString;
}

void titleWidget::setTitleString(QString text)
{
    ui->title_label->setText(text);
}

void titleWidget::setMinButtonVisible(bool visible)
{
    ui->min_pushButton->setVisible(visible);
}

void titleWidget::setCloseButtonVisible(bool visible)
{
    ui->close_pushButton->setVisible(visible);
}

void titleWidget::setInfoButtonVisible(bool visible)
{
    ui->info_pushButton->setVisible(visible);
}

void titleWidget::slot_MinButtonClicked()
{
    emit signal_MinButtonClicked();
}

void titleWidget::slot_CloseButtonClicked()
{
    emit signal_CloseButtonClicked();
}

void titleWidget::slot_InfoButtonClicked()
{
    emit signal_InofButtonClicked();
}

void titleWidget::initUI()
{
    ui->title_frame->setStyleSheet(kFrameTemplate.arg(ui->title_frame->objectName()).arg(kFrameBorderPx));

    ui->appicon_label->setFixedSize(kIconSide, kIconSide);
    ui->appicon_label->setScaledContents(true);
    ui->appicon_label->setPixmap(QPixmap(kAppIconPath));

    ui->title_label->setText(m_titleString);
    ui->title_label->setStyleSheet(kTitleTemplate.arg(ui->title_label->objectName()).arg(kFontSizePx));

    // The ":/device/" images are not in the bundle, so these buttons stay blank and only show the hover
    // and pressed colours.
    initImageButton(ui->min_pushButton, QStringLiteral("min"));
    initImageButton(ui->close_pushButton, QStringLiteral("close"));

    ui->info_pushButton->setFixedSize(kButtonSide, kButtonSide);
    ui->info_pushButton->setFlat(true);
    ui->info_pushButton->setStyleSheet(
        kTextButtonTemplate.arg(ui->info_pushButton->objectName()).arg(kFontSizePx));
    ui->info_pushButton->setIcon(QIcon(QStringLiteral(":/device/icons/icon/information.png")));
    ui->info_pushButton->setIconSize(QSize(kInfoIconSide, kInfoIconSide));
}
