// New files that name the account: readable by the user alone.
#pragma once

#include <QString>

// Creates path, empty, when nothing stands there yet; an existing file keeps its mode.
void createPrivateFile(const QString& path);
