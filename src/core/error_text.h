#pragma once

#include <QString>
#include <exception>

// The text of a caught exception for a log line; "lỗi không rõ" when it carries none.
QString describeException(const std::exception_ptr& error);
