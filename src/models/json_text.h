#pragma once

#include <QJsonValue>
#include <QString>

namespace JsonText {

// The text form of a present JSON value, for fields that accept "whatever the sender put there": texts as
// they are, whole numbers without a fraction, true/false, arrays and objects as compact JSON. Null gives "".
QString of(const QJsonValue& value);

} // namespace JsonText
