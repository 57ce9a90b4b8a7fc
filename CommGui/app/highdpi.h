// Scaling of the whole window on high-DPI screens; must run before the
// application object exists.
#pragma once

void enableHighDpiScaling();
