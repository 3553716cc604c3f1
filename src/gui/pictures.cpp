#include "gui/pictures.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QImage ConsolePicture(qreal devicePixelRatio)
{
    // Drawn at the screen's own pixels, so that a scaled screen shows it sharp.
    const qreal ratio = std::max<qreal>(devicePixelRatio, 1);
    QImage image(QSize(75, 77) * ratio, QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The cartridge standing in its slot.
    QLinearGradient cartShade(21, 0, 54, 0);
    cartShade.setColorAt(0, QColor(0x6e, 0x6e, 0x74));
    cartShade.setColorAt(1, QColor(0x4a, 0x4a, 0x50));
    p.setPen(QPen(QColor(0x22, 0x22, 0x26), 1));
    p.setBrush(cartShade);
    p.drawRoundedRect(QRectF(21.5, 4.5, 32, 30), 2, 2);
    p.setPen(QPen(QColor(0x3a, 0x3a, 0x40), 1));
    for (int y = 7; y <= 11; y += 2)
        p.drawLine(QPointF(24, y + 0.5), QPointF(51, y + 0.5));
    // Its label: coloured bands, no lettering.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xf2, 0xf2));
    p.drawRect(QRectF(25, 14, 25, 16));
    p.setBrush(QColor(0x1f, 0x5f, 0xc8));
    p.drawRect(QRectF(25, 14, 25, 6));
    p.setBrush(QColor(0xe0, 0x3a, 0x2a));
    p.drawRect(QRectF(25, 20, 25, 3));
    p.setBrush(QColor(0xf5, 0xb8, 0x1c));
    p.drawEllipse(QRectF(32, 23.5, 11, 6));

    // The console body, lit from above.
    QLinearGradient bodyShade(0, 32, 0, 62);
    bodyShade.setColorAt(0, QColor(0x55, 0x55, 0x5c));
    bodyShade.setColorAt(0.35, QColor(0x3a, 0x3a, 0x40));
    bodyShade.setColorAt(1, QColor(0x1c, 0x1c, 0x20));
    p.setPen(QPen(QColor(0x10, 0x10, 0x12), 1));
    p.setBrush(bodyShade);
    QPainterPath body;
    body.addRoundedRect(QRectF(2.5, 32.5, 70, 29), 7, 7);
    p.drawPath(body);
    // The slot around the cartridge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0c, 0x0c, 0x0e));
    p.drawRoundedRect(QRectF(17, 31, 41, 6), 2, 2);
    // Power and reset sliders, the power light.
    p.setBrush(QColor(0xb8, 0xb8, 0xc0));
    p.drawRoundedRect(QRectF(8, 41, 9, 4), 1.5, 1.5);
    p.drawRoundedRect(QRectF(58, 41, 9, 4), 1.5, 1.5);
    p.setBrush(QColor(0xff, 0x30, 0x30));
    p.drawEllipse(QRectF(10, 48, 4, 4));
    // A ridge and the two pad sockets on the front.
    p.setPen(QPen(QColor(0x60, 0x60, 0x68), 1));
    p.drawLine(QPointF(6, 55.5), QPointF(69, 55.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0a, 0x0a, 0x0a));
    p.drawRoundedRect(QRectF(25, 57, 9, 3), 1, 1);
    p.drawRoundedRect(QRectF(41, 57, 9, 3), 1, 1);

    // The pad, with its cord to the first socket.
    p.setPen(QPen(QColor(0x20, 0x20, 0x24), 1.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath cord;
    cord.moveTo(29.5, 60);
    cord.cubicTo(29.5, 66, 36, 62, 37.5, 67);
    p.drawPath(cord);
    QLinearGradient padShade(0, 66, 0, 76);
    padShade.setColorAt(0, QColor(0x50, 0x50, 0x58));
    padShade.setColorAt(1, QColor(0x26, 0x26, 0x2c));
    p.setPen(QPen(QColor(0x10, 0x10, 0x12), 1));
    p.setBrush(padShade);
    p.drawRoundedRect(QRectF(19.5, 66.5, 36, 10), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x12, 0x12, 0x14));
    p.drawRect(QRectF(24, 70.5, 7, 2));  // the cross
    p.drawRect(QRectF(26.5, 68, 2, 7));
    p.setBrush(QColor(0xe0, 0x3a, 0x2a));
    p.drawEllipse(QRectF(44, 70, 3.5, 3.5));
    p.setBrush(QColor(0x1f, 0x5f, 0xc8));
    p.drawEllipse(QRectF(49, 68.5, 3.5, 3.5));
    return image;
}

namespace {

class RedrawOnScreenChange final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (TellsOfNewRatio(event->type())) {
            auto* label = static_cast<QLabel*>(watched);
            if (label->pixmap().devicePixelRatio() != label->devicePixelRatioF())
                label->setPixmap(QPixmap::fromImage(ConsolePicture(label->devicePixelRatioF())));
        }
        return false;
    }

private:
    // Qt tells every widget of a window that moved to another screen so. From
    // 6.6 on, the window's ratio changes after that, with an event of its own
    // (also when the screen itself is rescaled).
    static bool TellsOfNewRatio(QEvent::Type type)
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        if (type == QEvent::DevicePixelRatioChange)
            return true;
#endif
        return type == QEvent::ScreenChangeInternal;
    }
};

}  // namespace

void ShowConsolePicture(QLabel* label)
{
    label->setPixmap(QPixmap::fromImage(ConsolePicture(label->devicePixelRatioF())));
    label->installEventFilter(new RedrawOnScreenChange(label));
}

QString AppId()
{
    return QStringLiteral(ZRCART_APP_ID);
}

void ApplyDesktopIdentity()
{
    QGuiApplication::setDesktopFileName(AppId());
    QGuiApplication::setWindowIcon(AppIcon());
}

QIcon AppIcon()
{
    // Rendered from the SVG the desktop's icon theme gets, so window and entry look alike.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/" ZRCART_APP_ID ".png").arg(size), QSize(size, size));
    return icon;
}
