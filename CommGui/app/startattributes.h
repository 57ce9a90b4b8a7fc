// The application-wide attributes of the program's start; must run before
// the application object exists.
#pragma once

void setStartAttributes();
