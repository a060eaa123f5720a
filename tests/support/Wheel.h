#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

// A turn of the mouse wheel over widget at (its coordinates), angle delta 120 to a notch.
inline void TurnWheel(QWidget* widget, QPointF at, int delta)
{
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
}
