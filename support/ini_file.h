#pragma once
// INI file access in the Windows manner: section and key names match without
// regard to case, a missing file reads as empty, and writing a key replaces it
// where it stands and keeps every other line of the file as it was.
#include <QString>
#include <QStringList>

namespace andon {

class IniFile {
public:
    explicit IniFile(QString path); // reads the file if it exists
    const QString& path() const { return path_; }

    bool hasKey(const QString& section, const QString& key) const;
    // The section's keys as written, in their order.
    QStringList keys(const QString& section) const;
    QString readString(const QString& section, const QString& key, const QString& def) const;
    // A value that is not a whole number gives def, as a missing key does.
    int readInteger(const QString& section, const QString& key, int def) const;

    // Change the lines in memory; save() writes them (atomically).
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    bool save();

private:
    qsizetype findSection(const QString& section) const; // index of the header line or -1
    qsizetype sectionEnd(qsizetype header) const;
    qsizetype findKey(qsizetype header, const QString& key) const;

    QString path_;
    QStringList lines_;
};

} // namespace andon
