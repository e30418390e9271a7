#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <utility>
#include <variant>
#include <vector>

// A JSON value that keeps the key order it was built with. QJsonObject sorts its keys, but the records the
// program writes (rules, status, replies) have a fixed key order that peers and stored files see.
class OrderedJson {
public:
    using Array = std::vector<OrderedJson>;
    using Object = std::vector<std::pair<QString, OrderedJson>>;

    OrderedJson() = default; // null
    OrderedJson(std::nullptr_t) {}
    OrderedJson(bool b) : m_v(b) {}
    OrderedJson(int i) : m_v(static_cast<qint64>(i)) {}
    OrderedJson(qint64 i) : m_v(i) {}
    OrderedJson(double d) : m_v(d) {}
    OrderedJson(const QString& s) : m_v(s) {}
    OrderedJson(const char16_t* s) : m_v(QString::fromUtf16(s)) {}
    OrderedJson(QLatin1String s) : m_v(QString(s)) {}
    OrderedJson(Array a) : m_v(std::move(a)) {}
    OrderedJson(Object o) : m_v(std::move(o)) {}
    OrderedJson(const QStringList& list);

    static OrderedJson object(Object o = {}) { return OrderedJson(std::move(o)); }
    static OrderedJson array(Array a = {}) { return OrderedJson(std::move(a)); }
    // Converts a Qt value; objects come out in Qt's (sorted) key order.
    static OrderedJson fromQt(const QJsonValue& v);

    bool isObject() const { return std::holds_alternative<Object>(m_v); }
    bool isArray() const { return std::holds_alternative<Array>(m_v); }
    bool isNull() const { return std::holds_alternative<std::monostate>(m_v); }

    // Appends a key to an object (no check for duplicates) or an element to an array.
    OrderedJson& insert(const QString& key, OrderedJson value);
    OrderedJson& append(OrderedJson value);
    const Object* asObject() const { return std::get_if<Object>(&m_v); }

    // Compact JSON text, UTF-8, no spaces.
    QByteArray toJson() const;
    QJsonValue toQt() const;
    QJsonObject toQtObject() const;

private:
    void write(QByteArray& out) const;
    std::variant<std::monostate, bool, qint64, double, QString, Array, Object> m_v;
};

namespace Json {

// Appends the JSON string literal for s (quotes included) to out.
void writeString(QByteArray& out, const QString& s);

} // namespace Json
