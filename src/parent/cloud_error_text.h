#pragma once

#include "cloud_error.h"

#include <QString>
#include <optional>

// What the parent is told when a request to the cloud service fails: a few plain sentences chosen from the
// failure's text, never the raw technical message.
namespace CloudErrorText {

// The sentence for a failure; without one, the generic connection sentence.
QString formatCloudError(const std::optional<CloudError>& error);
// The same for a failure known only by its text (an unexpected error).
QString formatCloudError(const QString& errorText);

// The core of a failure: an HTTP error's own message; otherwise the text without the address after
// ", uri =" and without a leading "HttpException:" and "Exception:".
QString _extractMessage(const CloudError& error);
QString _extractMessage(const QString& errorText);

} // namespace CloudErrorText
