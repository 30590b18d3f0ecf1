#include "Images.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Both images are laid out in points with the origin at the bottom left.
QImage canvas(qreal points, qreal scale) {
    const int pixels = static_cast<int>(std::lround(points * scale));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    return image;
}

void flipToBottomLeft(QPainter& painter, qreal points) {
    painter.translate(0, points);
    painter.scale(1, -1);
}

}  // namespace

QImage statusDot(const QColor& colour, qreal scale) {
    QImage image = canvas(10, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    flipToBottomLeft(painter, 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1, 1, 8, 8));
    return image;
}

QImage menuBarIcon(bool updateWaiting, const QColor& ink, qreal scale) {
    QImage image = canvas(18, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    flipToBottomLeft(painter, 18);

    const qreal side = 7.4 * std::cos(M_PI / 6);
    QPainterPath hexagon;
    hexagon.moveTo(9, 16.4);
    hexagon.lineTo(9 - side, 12.7);
    hexagon.lineTo(9 - side, 5.3);
    hexagon.lineTo(9, 1.6);
    hexagon.lineTo(9 + side, 5.3);
    hexagon.lineTo(9 + side, 12.7);
    hexagon.closeSubpath();
    QPen pen(ink, 1.8);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(hexagon);
    pen.setWidthF(1.6);
    painter.setPen(pen);
    painter.drawEllipse(QRectF(6.4, 6.4, 5.2, 5.2));

    if (updateWaiting) {
        painter.setPen(Qt::NoPen);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(10.8, 10.8, 8.4, 8.4));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setBrush(ink);
        painter.drawEllipse(QRectF(12.2, 12.2, 5.6, 5.6));
    }
    return image;
}

QString menuBarIconDescription(bool updateWaiting) {
    return updateWaiting ? QStringLiteral("Cogwright - an update is available") : QStringLiteral("Cogwright");
}
