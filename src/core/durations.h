#pragma once

#include <QString>

// "0 phút", "45 phút", "2 giờ", "1 giờ 30 phút". Negative input reads as 0.
QString formatDuration(qint64 minutes);
