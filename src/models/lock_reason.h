#pragma once

// Why the child PC is locked. Only ever passed around in memory and turned into a message for people; it is
// never written out as a number.
enum class LockReason { none, dailyLimit, schedule, manual, homework };
