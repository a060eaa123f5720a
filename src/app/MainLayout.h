#pragma once

#include <QString>

class TForm_Glimora;

namespace platform {
class TImage;
}

// Creates the main window's controls with their settings and places them: the toolbar
// along the top, the navigation panel on the left, the picture panel filling the rest.
void BuildMainWindow(TForm_Glimora& form);

// Names the picture view for assistive technology after the file it shows, with the picture's
// natural size as its description; an empty name: no picture yet.
void DescribeView(platform::TImage& view, const QString& fileName);
