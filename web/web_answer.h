#pragma once
// The ways to make one answer of the web wall: every part that
// answers a path (the live wall, the history) shapes its answers alike.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "web/web_response.h"

namespace andon {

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
