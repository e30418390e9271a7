/*
 * Builds the zero-padded yyyyMMdd key for a date, so year 5, month 3, day 7 gives "00050307".
 * todayKey applies it to today on the process clock, which lets tests move midnight.
 */
#include "date_key.h"

#include "clock.h"

QString dateKey(const QDate& date) {
    return QStringLiteral("%1%2%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString todayKey() { return dateKey(Clock::current().today()); }
