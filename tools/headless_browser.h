#pragma once
// Headless Chromium on one page, driven over its DevTools protocol: the tests
// and benchmarks of the web wall ask the page what it shows, while it runs
// in real time (not the virtual time of a one-shot screenshot). Waits run
// the calling thread's event loop, so a board on that thread keeps ticking.
#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QWebSocket;

namespace andon {

class HeadlessBrowser {
public:
    HeadlessBrowser();
    ~HeadlessBrowser(); // ends the browser
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Where Chromium is installed; empty when it is not.
    static QString executable();

    // Starts the browser on `url` in a window of `size` and connects to the
    // page. false, with `error` set, when that fails.
    bool open(const QString& url, QSize size, QString* error);
    // Evaluates a JavaScript expression in the page (a promise is awaited)
    // and returns its value; undefined after an exception or `timeoutMs`.
    QJsonValue evaluate(const QString& expression, int timeoutMs = 10000);
    // The page as the browser shows it now; null on failure.
    QImage screenshot(int timeoutMs = 20000);
    // What the page reported as errors so far: log entries of level error
    // (a load refused by the Content-Security-Policy, a failed request) and
    // uncaught exceptions, as their texts.
    QStringList errors(int timeoutMs = 10000);
    // The pixel at `at` of the picture the page's <img id="`id`"> shows;
    // invalid while it has none loaded.
    QColor imagePixel(const QString& id, QPoint at);

private:
    // Sends one protocol command and waits for its answer's "result".
    QJsonObject call(const QString& method, const QJsonObject& params, int timeoutMs);

    QTemporaryDir profile_;
    QProcess process_;
    std::unique_ptr<QWebSocket> socket_;
    int nextId_ = 1;
    QJsonObject answer_;     // the answer to the call under way
    bool reporting_ = false; // the log and the runtime report their events
    QStringList errors_;
};

} // namespace andon
