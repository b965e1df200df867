#pragma once
// The program's folder: every file the board keeps lies there. Tests and the
// demo point it elsewhere with setAppFolder.
#include <QString>

namespace andon {

// The folder with a trailing separator.
QString appFolder();
QString appSubFolder(const QString& name);
void setAppFolder(const QString& folder); // empty restores the program's folder

} // namespace andon
