#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QTextStream>

namespace {

constexpr int kSide = 1024;
// The title bar shows the icon at this size; decoding the large picture at every start costs more than
// the rest of the window's set-up.
constexpr int kTitleBarSide = 28;

void drawBody(QPainter &painter)
{
    QLinearGradient body(0, 0, 0, kSide);
    body.setColorAt(0.0, QColor(0x3A, 0x8F, 0xD9));
    body.setColorAt(1.0, QColor(0x1C, 0x4E, 0x8A));
    QPainterPath outline;
    outline.addRoundedRect(QRectF(64, 64, kSide - 128, kSide - 128), 180, 180);
    painter.fillPath(outline, body);
}

void drawLens(QPainter &painter)
{
    const QPointF centre(kSide / 2.0, kSide / 2.0 + 30);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF2, 0xF5, 0xF8));
    painter.drawEllipse(centre, 300, 300);
    painter.setBrush(QColor(0x2D, 0x33, 0x36));
    painter.drawEllipse(centre, 240, 240);

    QRadialGradient glass(centre, 180, centre - QPointF(60, 60));
    glass.setColorAt(0.0, QColor(0x7F, 0xD3, 0xFF));
    glass.setColorAt(0.6, QColor(0x24, 0x6E, 0xB5));
    glass.setColorAt(1.0, QColor(0x0E, 0x2A, 0x4A));
    painter.setBrush(glass);
    painter.drawEllipse(centre, 180, 180);

    // A translucent highlight, so that the picture uses its alpha channel inside as well as at the corners.
    painter.setBrush(QColor(255, 255, 255, 110));
    painter.drawEllipse(centre - QPointF(70, 70), 55, 40);
}

void drawViewfinder(QPainter &painter)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF2, 0xF5, 0xF8));
    painter.drawRoundedRect(QRectF(650, 130, 170, 90), 30, 30);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 3) {
        err << "usage: draw-icon OUTPUT.png TITLE_BAR_OUTPUT.png\n";
        return 2;
    }

    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBody(painter);
    drawLens(painter);
    drawViewfinder(painter);
    painter.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        err << "cannot write " << argv[1] << "\n";
        return 1;
    }
    // Scaled as a label with scaled contents scales the large picture to this size.
    const QImage titleBarImage = QPixmap::fromImage(image).toImage().scaled(
        kTitleBarSide, kTitleBarSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!titleBarImage.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        err << "cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
