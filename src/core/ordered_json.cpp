/*
 * Implements an order-preserving JSON value as a variant of null, bool, integer, double, string,
 * array and a vector of key/value pairs. Values are built with constructors, insert and append,
 * then written by a recursive serializer that emits compact text in insertion order. fromQt and
 * toQt convert to and from Qt's types; going through Qt objects sorts the keys and keeps one value
 * per key. Whole doubles below 2^53 are written as integers, so 3.0 serializes as 3.
 */
#include "ordered_json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <cmath>

OrderedJson::OrderedJson(const QStringList& list) {
    Array a;
    a.reserve(static_cast<size_t>(list.size()));
    for (const QString& s : list)
        a.emplace_back(s);
    m_v = std::move(a);
}

OrderedJson OrderedJson::fromQt(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers below 2^53 become qint64, so they print without a fraction or exponent:
        // 1e6 prints as 1000000, while 2.5 stays a double.
        if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0)
            return static_cast<qint64>(d);
        return d;
    }
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Array: {
        Array a;
        for (const QJsonValue& e : v.toArray())
            a.push_back(fromQt(e));
        return OrderedJson(std::move(a));
    }
    case QJsonValue::Object: {
        Object o;
        const QJsonObject obj = v.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            o.emplace_back(it.key(), fromQt(it.value()));
        return OrderedJson(std::move(o));
    }
    // Null and Undefined both map to the null value.
    default:
        return {};
    }
}

OrderedJson& OrderedJson::insert(const QString& key, OrderedJson value) {
    // A value that is not an object, including an array, is first replaced by an empty object,
    // which discards its contents.
    if (!isObject())
        m_v = Object{};
    // Keys are appended, so inserting "a" twice writes both pairs, in order.
    std::get<Object>(m_v).emplace_back(key, std::move(value));
    return *this;
}

OrderedJson& OrderedJson::append(OrderedJson value) {
    if (!isArray())
        m_v = Array{};
    std::get<Array>(m_v).push_back(std::move(value));
    return *this;
}

QByteArray OrderedJson::toJson() const {
    QByteArray out;
    out.reserve(128);
    write(out);
    return out;
}

void Json::writeString(QByteArray& out, const QString& s) {
    out.append('"');
    const QByteArray utf8 = s.toUtf8();
    // Escaping runs byte by byte over UTF-8. The bytes of multibyte characters are all 0x80 or
    // above and pass through unchanged, so only the ASCII quote, the backslash and control bytes
    // are rewritten.
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.append(hex[c >> 4]);
                out.append(hex[c & 0xF]);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

void OrderedJson::write(QByteArray& out) const {
    if (std::holds_alternative<std::monostate>(m_v)) {
        out.append("null");
    } else if (const bool* b = std::get_if<bool>(&m_v)) {
        out.append(*b ? "true" : "false");
    } else if (const qint64* i = std::get_if<qint64>(&m_v)) {
        out.append(QByteArray::number(*i));
    } else if (const double* d = std::get_if<double>(&m_v)) {
        // JSON has no NaN or infinity, so those values are written as null.
        if (!std::isfinite(*d))
            out.append("null");
        else if (std::trunc(*d) == *d && std::fabs(*d) < 9007199254740992.0)
            out.append(QByteArray::number(static_cast<qint64>(*d)));
        else
            out.append(QByteArray::number(*d, 'g', QLocale::FloatingPointShortest));
    } else if (const QString* s = std::get_if<QString>(&m_v)) {
        Json::writeString(out, *s);
    } else if (const Array* a = std::get_if<Array>(&m_v)) {
        out.append('[');
        bool first = true;
        for (const OrderedJson& e : *a) {
            // A comma goes only between elements, which gives [] for an empty array and [1,2]
            // otherwise.
            if (!first)
                out.append(',');
            first = false;
            e.write(out);
        }
        out.append(']');
    } else if (const Object* o = std::get_if<Object>(&m_v)) {
        out.append('{');
        bool first = true;
        for (const auto& [k, v] : *o) {
            if (!first)
                out.append(',');
            first = false;
            Json::writeString(out, k);
            out.append(':');
            v.write(out);
        }
        out.append('}');
    }
}

QJsonValue OrderedJson::toQt() const {
    if (const bool* b = std::get_if<bool>(&m_v))
        return *b;
    if (const qint64* i = std::get_if<qint64>(&m_v))
        return static_cast<double>(*i);
    if (const double* d = std::get_if<double>(&m_v))
        return *d;
    if (const QString* s = std::get_if<QString>(&m_v))
        return *s;
    if (const Array* a = std::get_if<Array>(&m_v)) {
        QJsonArray arr;
        for (const OrderedJson& e : *a)
            arr.append(e.toQt());
        return arr;
    }
    if (const Object* o = std::get_if<Object>(&m_v)) {
        QJsonObject obj;
        for (const auto& [k, v] : *o)
            obj.insert(k, v.toQt());
        return obj;
    }
    // The null value is the only case left.
    return QJsonValue(QJsonValue::Null);
}

// A value that is not an object gives an empty QJsonObject.
QJsonObject OrderedJson::toQtObject() const { return toQt().toObject(); }
