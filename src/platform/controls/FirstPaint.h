#pragma once

#include <QIcon>
#include <QList>

#include <functional>

class QWidget;

namespace platform {

// Runs work once, just after widget's first paint: for what that paint can do without, such as
// glyphs from the icon theme, whose look-up would hold back the window's first appearance.
void AfterFirstPaint(QWidget* widget, std::function<void()> work);

// Keeps widgets hidden until window's first paint is done, then shows them: for controls whose
// text would make that paint wait for the system's fonts to be read. When the window is active
// and nothing in it has the keyboard focus then, the first of its widgets that takes the focus by
// Tab gets it, as on activation.
void ShowAfterFirstPaint(QWidget* window, const QList<QWidget*>& widgets);

// An empty glyph of the style's small icon size: it keeps the place of one looked up later, so
// the text beside it does not move when the real glyph comes.
QIcon PlaceholderGlyph(const QWidget* widget);

} // namespace platform
