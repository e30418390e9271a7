#pragma once

#include <QString>
#include <optional>

// The result of every call the parent console makes to a child PC: a value, or an error text that starts
// with the operation's prefix ("Lỗi khóa máy: ") and goes on with the failure's description.
template <typename T> struct ApiResponse {
    bool success = false;
    std::optional<T> data;
    std::optional<QString> error;

    static ApiResponse ok(T value) { return ApiResponse{true, std::move(value), std::nullopt}; }
    static ApiResponse fail(QString text) { return ApiResponse{false, std::nullopt, std::move(text)}; }
};
