// The fonts the form names that the system may lack; needs the application object.
#pragma once

// Draws the help text's "SimSun", where there is no such font, with the font
// that draws the window's other Chinese texts.
void substituteFormFonts();
