#pragma once

#include <QIcon>

#include <functional>

class QWidget;

namespace platform {

// Runs work once, just after widget's first paint: for what that paint can do without, such as
// glyphs from the icon theme, whose look-up would hold back the window's first appearance.
void AfterFirstPaint(QWidget* widget, std::function<void()> work);

// An empty glyph of the style's small icon size: it keeps the place of one looked up later, so
// the text beside it does not move when the real glyph comes.
QIcon PlaceholderGlyph(const QWidget* widget);

} // namespace platform
