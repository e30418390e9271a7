#pragma once

#include "cloud_error.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

// Reading a reply body the way every client here does: strict UTF-8, then JSON.
namespace JsonReply {

// The body as a JSON document, or the format error (naming `url`) that stops the call.
std::optional<CloudError> decode(const QByteArray& body, QJsonDocument* doc, const QString& url = {});
// The same, and the document must be an object.
std::optional<CloudError> decodeObject(const QByteArray& body, QJsonObject* object, const QString& url = {});

} // namespace JsonReply
