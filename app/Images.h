#pragma once
// The two drawn images of the tray: the health dot and the app's own icon.

#include <QColor>
#include <QIcon>
#include <QImage>

// A 10 x 10 point dot: a filled circle of `colour`, inset by one point.
QImage statusDot(const QColor& colour, qreal scale = 2);

// An 18 x 18 point hexagon around a ring, drawn in `ink`; with `updateWaiting`, a badge at
// the top right with a gap cut around it.
QImage menuBarIcon(bool updateWaiting, const QColor& ink, qreal scale = 2);

QString menuBarIconDescription(bool updateWaiting);
