#pragma once

#include <QDate>
#include <QString>

// "20260214": the local date that daily counters roll over on.
QString dateKey(const QDate& date);
// The date key of today on the process clock.
QString todayKey();
