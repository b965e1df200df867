/*
 * PrometheusReader::read splits the text into lines and hands each one to comment() or sample().
 * Both walk the line with the shared cursor pos_ and fill the MetricsPage that read was given.
 * TYPE and HELP lines go into the page's maps, and each sample line becomes a MetricSample that
 * MetricsPage::value can then look up. current_, seen_ and series_ are never cleared, so a second
 * text read by the same reader meets the first text's families and series.
 */
#pragma once
// A strict reader of the Prometheus text exposition format (0.0.4): every
// line must be a HELP, a TYPE, another comment or a sample, each in its
// exact syntax; a family's TYPE comes before its samples, which stand
// together; no series twice; counters never negative.
#include <QByteArray>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace webtest {

struct MetricSample {
    std::string name;
    std::map<std::string, std::string> labels;
    double value = 0;
};

struct MetricsPage {
    std::map<std::string, std::string> types; // family → counter, gauge, ...
    std::map<std::string, std::string> help;
    std::vector<MetricSample> samples;

    // The value of the one sample with these labels (among others); NaN when none.
    double value(const std::string& name, const std::map<std::string, std::string>& labels = {}) const
    {
        // The first sample, in order, whose labels include every given pair wins. Extra labels on
        // the sample are ignored, so with no labels given the first sample of that name answers.
        for (const MetricSample& s : samples) {
            if (s.name != name)
                continue;
            bool all = true;
            for (const auto& [k, v] : labels) {
                const auto it = s.labels.find(k);
                all = all && it != s.labels.end() && it->second == v;
            }
            if (all)
                return s.value;
        }
        return std::nan("");
    }
};

class PrometheusReader {
public:
    // Empty when the text is valid; else the first fault, with its line.
    std::string read(const QByteArray& text, MetricsPage& page)
    {
        page_ = &page;
        const std::string all = text.toStdString();
        // This is the only check an empty text meets; it passes as valid with no samples.
        if (!all.empty() && all.back() != '\n')
            return "the text does not end with a line feed";
        std::size_t start = 0;
        int number = 0;
        while (start < all.size()) {
            // The text is known to end with a line feed, so find always succeeds here and end + 1
            // never wraps.
            const std::size_t end = all.find('\n', start);
            line_ = all.substr(start, end - start);
            start = end + 1;
            ++number;
            pos_ = 0;
            // Empty lines are skipped without a fault.
            const std::string fault = line_.empty() ? std::string() : line_[0] == '#' ? comment() : sample();
            if (!fault.empty())
                return "line " + std::to_string(number) + ": " + fault + ": " + line_;
        }
        return {};
    }

private:
    // Colons are allowed in metric names; labelName() shares this rule but refuses ':'.
    static bool nameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':'; }
    static bool nameChar(char c) { return nameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

    bool at(char c) const { return pos_ < line_.size() && line_[pos_] == c; }
    std::string metricName()
    {
        const std::size_t from = pos_;
        if (pos_ < line_.size() && nameStart(line_[pos_]))
            while (pos_ < line_.size() && nameChar(line_[pos_]))
                ++pos_;
        return line_.substr(from, pos_ - from);
    }
    std::string labelName()
    {
        const std::size_t from = pos_;
        if (pos_ < line_.size() && line_[pos_] != ':' && nameStart(line_[pos_]))
            while (pos_ < line_.size() && line_[pos_] != ':' && nameChar(line_[pos_]))
                ++pos_;
        return line_.substr(from, pos_ - from);
    }

    std::string comment()
    {
        // "# HELP name text", "# TYPE name type"; other comments are free text.
        const bool help = line_.rfind("# HELP ", 0) == 0;
        const bool type = line_.rfind("# TYPE ", 0) == 0;
        if (!help && !type)
            return {};
        // 7 is the length of both "# HELP " and "# TYPE ", so the name starts right after it.
        pos_ = 7;
        const std::string name = metricName();
        if (name.empty())
            return "no metric name";
        // seen_ holds the families that already had a sample line.
        if (seen_.count(name))
            return "HELP or TYPE after the family's samples";
        if (help) {
            // A HELP may end right after the name, which stores empty text.
            if (!at(' ') && pos_ != line_.size())
                return "no space after the name";
            if (page_->help.count(name))
                return "a second HELP";
            // The help text is stored as written, with its escapes still in place.
            const std::string text = pos_ < line_.size() ? line_.substr(pos_ + 1) : std::string();
            for (std::size_t i = 0; i < text.size(); ++i) {
                // Only a backslash followed by a backslash or by n is an escape, and a lone
                // trailing backslash fails. Skipping the escaped character stops a doubled
                // backslash followed by n from being read as a second escape.
                if (text[i] == '\\' && (i + 1 == text.size() || (text[i + 1] != '\\' && text[i + 1] != 'n')))
                    return "a bad escape in HELP";
                if (text[i] == '\\')
                    ++i;
            }
            page_->help[name] = text;
            return {};
        }
        if (!at(' '))
            return "no space after the name";
        // The rest of the line must be the type word exactly, so a trailing space makes it
        // unknown.
        const std::string kind = line_.substr(pos_ + 1);
        static const std::set<std::string> kinds = {"counter", "gauge", "histogram", "summary", "untyped"};
        if (!kinds.count(kind))
            return "an unknown type";
        if (page_->types.count(name))
            return "a second TYPE";
        page_->types[name] = kind;
        return {};
    }

    std::string sample()
    {
        MetricSample s;
        s.name = metricName();
        if (s.name.empty())
            return "no metric name";
        // The sample name must have its own TYPE, so a suffixed name such as x_bucket needs a TYPE
        // for x_bucket itself.
        if (!page_->types.count(s.name))
            return "a sample without its TYPE";
        // current_ is the family of the previous sample line. Returning to an earlier family after
        // another family's samples fails.
        if (s.name != current_ && seen_.count(s.name))
            return "the family's samples are not together";
        current_ = s.name;
        seen_.insert(s.name);
        // The series key is built from the sorted label map. a{b="1",c="2"} and a{c="2",b="1"}
        // both give "a{b=1,c=2,", so label order does not hide a repeat.
        std::string series = s.name + "{";
        if (at('{')) {
            ++pos_;
            // Empty braces and a trailing comma before the closing brace are accepted. A line that
            // ends inside the braces fails as a bad label name.
            while (!at('}')) {
                const std::string label = labelName();
                // Label names beginning with two underscores are refused.
                if (label.empty() || label.rfind("__", 0) == 0)
                    return "a bad label name";
                if (!at('='))
                    return "no = after a label name";
                ++pos_;
                if (!at('"'))
                    return "a label value without quotes";
                ++pos_;
                std::string value;
                while (!at('"')) {
                    if (pos_ >= line_.size())
                        return "an unterminated label value";
                    char c = line_[pos_++];
                    if (c == '\\') {
                        if (pos_ >= line_.size())
                            return "a bad escape";
                        const char e = line_[pos_++];
                        if (e != '\\' && e != '"' && e != 'n')
                            return "a bad escape";
                        // The value is stored unescaped, so \n becomes a real line feed.
                        c = e == 'n' ? '\n' : e;
                    }
                    value += c;
                }
                ++pos_;
                // emplace refuses a label already in the map.
                if (!s.labels.emplace(label, value).second)
                    return "a label twice";
                if (at(','))
                    ++pos_;
                else if (!at('}'))
                    return "no comma between labels";
            }
            ++pos_;
        }
        for (const auto& [k, v] : s.labels)
            series += k + "=" + v + ",";
        // The series is recorded before its value is checked.
        if (!series_.insert(series).second)
            return "the same series twice";
        if (!at(' '))
            return "no space before the value";
        ++pos_;
        // The value runs up to the next space, and anything after that space is the time stamp.
        const std::size_t space = line_.find(' ', pos_);
        const std::string value = line_.substr(pos_, space == std::string::npos ? std::string::npos : space - pos_);
        if (!parseValue(value, s.value))
            return "a bad value";
        if (space != std::string::npos) {
            const std::string stamp = line_.substr(space + 1);
            char* end = nullptr;
            // Only whether the whole stamp parses as a base-10 integer matters; the number itself
            // is dropped.
            std::strtoll(stamp.c_str(), &end, 10);
            if (stamp.empty() || *end != '\0')
                return "a bad time stamp";
        }
        // Written as a negated test so that a NaN counter also fails.
        if (page_->types[s.name] == "counter" && !(s.value >= 0))
            return "a counter below zero";
        page_->samples.push_back(std::move(s));
        return {};
    }

    static bool parseValue(const std::string& text, double& out)
    {
        // These spellings are accepted as they are; strtod never sees them.
        if (text == "NaN" || text == "+Inf" || text == "-Inf" || text == "Inf") {
            out = text == "NaN" ? std::nan("") : text[0] == '-' ? -INFINITY : INFINITY;
            return true;
        }
        // The character filter keeps strtod from reading forms such as hex or lowercase inf.
        // strtod must then use up the whole text: for "1e" it stops at 'e', so the value is
        // refused.
        if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos)
            return false;
        char* end = nullptr;
        out = std::strtod(text.c_str(), &end);
        return *end == '\0';
    }

    // Set by each call of read; points at the caller's page.
    MetricsPage* page_ = nullptr;
    std::string line_;
    // Cursor into line_, reset to 0 for each line.
    std::size_t pos_ = 0;
    std::string current_;
    std::set<std::string> seen_;
    std::set<std::string> series_;
};

} // namespace webtest
