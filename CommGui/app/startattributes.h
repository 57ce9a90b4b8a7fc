// The application-wide attributes of the program's start: the window scaled
// as a whole on high-DPI screens (by whole factors), widgets drawn without
// OpenGL. Must run before the application object exists.
#pragma once

void setStartAttributes();
