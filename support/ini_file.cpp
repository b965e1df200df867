/*
 * Keeps an INI file as its raw lines, so save writes back comments, blank lines and order
 * untouched and changes only the lines that writeString touches. Each lookup scans those lines:
 * findSection finds a header by name, sectionEnd finds the next header, and findKey finds a key
 * line between them. Section and key names compare without regard to case. A file that cannot be
 * opened gives an empty list, and save then creates the file.
 */
#include "support/ini_file.h"

#include "support/atomic_file.h"

#include <QFile>

namespace andon {

namespace {
bool isHeader(const QString& trimmed)
{
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'));
}

QString headerName(const QString& trimmed) { return trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed(); }
} // namespace

IniFile::IniFile(QString path) : path_(std::move(path))
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(f.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines_ = text.split(QLatin1Char('\n'));
    // The final newline leaves one empty last element; dropping it keeps each load and save from
    // adding a blank line to the file.
    if (!lines_.isEmpty() && lines_.last().isEmpty())
        lines_.removeLast();
}

qsizetype IniFile::findSection(const QString& section) const
{
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        QString t = lines_.at(i).trimmed();
        // The first matching header wins, so later copies of a repeated section are never read.
        if (isHeader(t) && headerName(t).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype IniFile::sectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < lines_.size() && !isHeader(lines_.at(i).trimmed()))
        ++i;
    return i;
}

qsizetype IniFile::findKey(qsizetype header, const QString& key) const
{
    if (header < 0)
        return -1;
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const QString& l = lines_.at(i);
        qsizetype eq = l.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        QString t = l.trimmed();
        // Lines that start with ';' or '#' are comments even when they contain '='.
        if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
            continue;
        if (l.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    return findKey(findSection(section), key) >= 0;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    const qsizetype header = findSection(section);
    if (header < 0)
        return out;
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const QString& l = lines_.at(i);
        const QString t = l.trimmed();
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        // eq > 0 leaves out lines that start with '=', whose key would be empty.
        if (eq > 0 && !t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#')))
            out.append(l.left(eq).trimmed());
    }
    return out;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    qsizetype i = findKey(findSection(section), key);
    if (i < 0)
        return def;
    const QString& l = lines_.at(i);
    QString v = l.mid(l.indexOf(QLatin1Char('=')) + 1).trimmed();
    // A value in matching quotes (com="3") means what stands inside them.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    QString v = readString(section, key, QString());
    if (v.isEmpty())
        return def;
    bool ok = false;
    // Hex needs the 0x prefix: "0x1F" gives 31 and "31" gives 31, while text that fails to parse,
    // such as "12abc", gives def.
    int r = v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? v.mid(2).toInt(&ok, 16) : v.toInt(&ok, 10);
    return ok ? r : def;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    qsizetype header = findSection(section);
    if (header < 0) {
        lines_.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines_.append(key + QLatin1Char('=') + value);
        return;
    }
    qsizetype i = findKey(header, key);
    if (i >= 0) {
        const QString& l = lines_.at(i);
        // The text left of '=' is kept as written, so the key's spelling and spacing survive;
        // everything after '=' is replaced whole.
        lines_[i] = l.left(l.indexOf(QLatin1Char('='))) + QLatin1Char('=') + value;
        return;
    }
    // New keys go after the last non-blank line of the section.
    qsizetype end = sectionEnd(header);
    // Stepping back over trailing blank lines keeps the blank separator before the next header
    // below the new key.
    while (end > header + 1 && lines_.at(end - 1).trimmed().isEmpty())
        --end;
    lines_.insert(end, key + QLatin1Char('=') + value);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

bool IniFile::save()
{
    QByteArray out;
    // Lines go out as UTF-8 with CRLF endings, the reverse of how the constructor reads them.
    for (const QString& l : lines_) {
        out += l.toUtf8();
        out += "\r\n";
    }
    return writeFileAtomically(path_, out.constData(), static_cast<std::size_t>(out.size()));
}

} // namespace andon
