#pragma once

class TForm_Glimora;

// Creates the main window's controls with their settings and places them: the toolbar
// along the top, the navigation panel on the left, the picture panel filling the rest.
void BuildMainWindow(TForm_Glimora& form);
