#pragma once
// The Prometheus text exposition (0.0.4), written one family at a time:
// each HELP and TYPE once, its samples after. The board's /metrics and the
// plant view's share it.
#include <QByteArray>
#include <QString>

#include <cmath>
#include <initializer_list>

namespace andon {

struct Label {
    const char* name;
    QString value;
};

// Writes families one at a time: each HELP and TYPE once, its samples after.
class Exposition {
public:
    void family(const char* name, const char* type, const char* help)
    {
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += help;
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += ' ';
        out_ += type;
        out_ += '\n';
    }

    void sample(const char* name, std::initializer_list<Label> labels, double value)
    {
        out_ += name;
        if (labels.size() > 0) {
            out_ += '{';
            bool first = true;
            for (const Label& l : labels) {
                if (!first)
                    out_ += ',';
                first = false;
                out_ += l.name;
                out_ += "=\"";
                out_ += escaped(l.value);
                out_ += '"';
            }
            out_ += '}';
        }
        out_ += ' ';
        out_ += number(value);
        out_ += '\n';
    }

    QByteArray take() { return std::move(out_); }

private:
    // Label values escape the backslash, the double quote and the line feed.
    static QByteArray escaped(const QString& value)
    {
        QByteArray out;
        for (const char c : value.toUtf8()) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '"')
                out += "\\\"";
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
        return out;
    }

    static QByteArray number(double v)
    {
        if (std::isnan(v))
            return "NaN";
        if (std::isinf(v))
            return v > 0 ? "+Inf" : "-Inf";
        return QByteArray::number(v, 'g', 15);
    }

    QByteArray out_;
};

} // namespace andon
