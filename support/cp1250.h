#pragma once
// Stored texts are single-byte code page 1250 so that the files stay readable
// by the Windows build. Characters outside the code page become '?'.
#include <QByteArray>
#include <QString>

namespace andon {

QString fromCp1250(const char* data, qsizetype len);
QString fromCp1250(const QByteArray& bytes);
QByteArray toCp1250(const QString& text);

} // namespace andon
