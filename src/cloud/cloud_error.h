#pragma once

#include <QString>

// Why an HTTP exchange with the cloud service or a child PC failed. The description is the text shown after
// an operation's prefix and searched by the screens: time-outs say "TimeoutException" (a connect time-out
// also says "timed out"), a refused connection says "refused", a dead route "unreachable", a bad name
// "Failed host lookup", and an answered error "HttpException: " + the server's text.
struct CloudError {
    enum class Kind {
        http,       // the server answered with a status of 400 or more
        format,     // the reply could not be read (not UTF-8, not JSON, not an object, a bad record)
        timeout,    // no connection or no reply head within its limit
        connection, // refused, unreachable, unknown host, closed while waiting
        tls,        // the server's certificate or the handshake failed
        closed,     // the client was disposed before or while the request ran
    };

    Kind kind = Kind::connection;
    QString message;    // the failure without its kind; for http the server's "error" or "HTTP " + status
    int statusCode = 0; // http only
    QString url;        // the address asked, when known

    static CloudError http(int status, QString message, QString url);
    static CloudError format(QString message, QString url = {});

    bool isHttp() const { return kind == Kind::http; }
    // "<Kind>Exception: " + message, then ", uri = " + url when the address is known.
    QString description() const;
};
