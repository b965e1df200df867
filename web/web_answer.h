#pragma once
// One answer of the web wall and the ways to make one: every part that
// answers a path (the live wall, the history) shapes its answers alike.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace andon {

struct WebResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QByteArray allow;          // 405: the methods that are allowed
    int retryAfterSeconds = 0; // 503: when to ask again; 0 for none
    bool stream = false;       // an event stream: no length, the connection stays and gets more
};

inline const QByteArray kHtmlType = QByteArrayLiteral("text/html; charset=utf-8");
inline const QByteArray kJsonType = QByteArrayLiteral("application/json");

inline WebResponse webReply(int status, const QByteArray& contentType, QByteArray body)
{
    WebResponse r;
    r.status = status;
    r.contentType = contentType;
    r.body = std::move(body);
    return r;
}

inline WebResponse webJson(int status, const QJsonDocument& doc)
{
    return webReply(status, kJsonType, doc.toJson(QJsonDocument::Compact));
}

// Every error answer, whatever the path: a Polish text for a person.
inline WebResponse webError(int status, const QString& message)
{
    return webJson(status, QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}));
}

} // namespace andon
