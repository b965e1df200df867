#pragma once
// Stored texts are single-byte code page 1250 so that the files stay readable
// by the Windows build. Characters outside the code page become '?'.
#include <QByteArray>
#include <QString>

QString FromCp1250(const char* data, qsizetype len);
QString FromCp1250(const QByteArray& bytes);
QByteArray ToCp1250(const QString& text);
