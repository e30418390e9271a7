/*
 * Turns a failed cloud request into one of a few fixed sentences for the parent. Each
 * formatCloudError overload first reduces the failure to its core message with _extractMessage.
 * textFor then lower-cases that message and picks a sentence by the words it contains. The word
 * groups are tried in order and the first match wins; a message that matches none gets the generic
 * sentence.
 */
#include "cloud_error_text.h"

#include <QRegularExpression>

namespace {

QString textFor(const QString& message) {
    const QString m = message.toLower();
    const auto has = [&m](const char16_t* word) {
        return m.contains(QString::fromUtf16(word));
    };
    // "404" counts here only together with the word tested beside it, so a bare 404 falls through
    // to the later groups or to the generic sentence.
    if (has(u"mã ghép") || has(u"không khớp") || (has(u"404") && has(u"ghép")))
        return QStringLiteral(
            "Mã 6 số không đúng hoặc máy trẻ chưa gửi mã lên máy chủ.\nTrên máy trẻ: bật Chế độ "
            "Online, đợi 10 giây, lấy mã mới rồi thử lại.");
    if (has(u"chưa online") || has(u"máy trẻ chưa"))
        return QStringLiteral("Máy trẻ chưa kết nối. Mở app trên máy trẻ và bật Chế độ Online.");
    // Any one of these words is enough, so a message naming both a timeout and JSON still gets
    // this single connection sentence.
    for (const char16_t* word : {u"timeout", u"timed out", u"socket", u"connection", u"failed host",
                                 u"handshake", u"format", u"json"}) {
        if (has(word))
            return QStringLiteral("Lỗi kết nối máy chủ. Thử lại sau vài giây.");
    }
    return QStringLiteral("Không xử lý được yêu cầu. Kiểm tra mã và kết nối Internet rồi thử lại.");
}

} // namespace

QString CloudErrorText::formatCloudError(const std::optional<CloudError>& error) {
    if (!error)
        return QStringLiteral("Lỗi kết nối. Kiểm tra Internet và thử lại.");
    return textFor(_extractMessage(*error));
}

QString CloudErrorText::formatCloudError(const QString& errorText) {
    return textFor(_extractMessage(errorText));
}

// An HTTP error's message is used as it is; any other failure is reduced from its description
// text.
QString CloudErrorText::_extractMessage(const CloudError& error) {
    if (error.isHttp())
        return error.message;
    return _extractMessage(error.description());
}

QString CloudErrorText::_extractMessage(const QString& errorText) {
    static const QRegularExpression httpPrefix(QStringLiteral("^HttpException:\\s*"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression plainPrefix(QStringLiteral("^Exception:\\s*"),
                                                QRegularExpression::CaseInsensitiveOption);
    QString text = errorText;
    // The address is cut off before the prefixes are removed. For example, "HttpException: Not
    // found, uri = …" first becomes "HttpException: Not found" and then "Not found".
    const qsizetype cut = text.indexOf(QLatin1String(", uri ="));
    if (cut >= 0)
        text.truncate(cut);
    // Both patterns are anchored at the start and are removed in this order, so text beginning
    // "HttpException: Exception: x" ends as "x".
    text.remove(httpPrefix);
    text.remove(plainPrefix);
    return text;
}
