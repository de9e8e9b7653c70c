#pragma once

// The envelope records of the engine protocol: JSON-RPC 2.0 with text ids,
// text error codes and a `retryable` flag on every error object.

#include <optional>
#include <utility>

#include <QString>
#include <nlohmann/json.hpp>

#include "Protocol/JsonCoding.h"
#include "Protocol/JsonReader.h"
#include "Protocol/MirelErrorCode.h"

namespace mirel {

inline constexpr const char* kJsonRpcVersion = "2.0";

// The error object of an error response. All three keys are written and all
// three are required when read; a code outside the error table makes the
// object unreadable.
struct RpcError {
    MirelErrorCode code = MirelErrorCode::runtimeCrashed;
    QString message;
    bool retryable = false;

    RpcError() = default;
    RpcError(MirelErrorCode code, QString message, bool retryable)
        : code(code), message(std::move(message)), retryable(retryable) {}

    nlohmann::json toJson() const;
    static RpcError fromJson(const nlohmann::json& value);

    friend bool operator==(const RpcError&, const RpcError&) = default;
};

// Params of the methods that take none: encodes as {} and reads any object.
struct EmptyParams {
    nlohmann::json toJson() const { return nlohmann::json::object(); }
    static EmptyParams fromJson(const nlohmann::json& value) {
        JsonReader r(value);
        return {};
    }
    friend bool operator==(const EmptyParams&, const EmptyParams&) = default;
};

template <typename P> struct RpcRequest {
    QString jsonrpc = QString::fromLatin1(kJsonRpcVersion);
    QString id;
    QString method;
    P params{};

    RpcRequest() = default;
    RpcRequest(QString id, QString method, P params)
        : id(std::move(id)), method(std::move(method)), params(std::move(params)) {}

    nlohmann::json toJson() const requires JsonEncodable<P> {
        nlohmann::json j = nlohmann::json::object();
        j["jsonrpc"] = jsonrpc;
        j["id"] = id;
        j["method"] = method;
        j["params"] = encodeJson(params);
        return j;
    }

    // All four keys are required; "jsonrpc" is read but not checked here.
    static RpcRequest fromJson(const nlohmann::json& value) requires JsonDecodable<P> {
        JsonReader r(value);
        RpcRequest out;
        out.jsonrpc = r.requiredString("jsonrpc");
        out.id = r.requiredString("id");
        out.method = r.requiredString("method");
        out.params = decodeJson<P>(r.requiredValue("params"));
        return out;
    }

    friend bool operator==(const RpcRequest&, const RpcRequest&) = default;
};

template <typename R> struct RpcResponse {
    QString jsonrpc = QString::fromLatin1(kJsonRpcVersion);
    QString id;
    std::optional<R> result;
    std::optional<RpcError> error;

    RpcResponse() = default;
    RpcResponse(QString id, std::optional<R> result, std::optional<RpcError> error)
        : id(std::move(id)), result(std::move(result)), error(std::move(error)) {}

    nlohmann::json toJson() const requires JsonEncodable<R> {
        nlohmann::json j = nlohmann::json::object();
        j["jsonrpc"] = jsonrpc;
        j["id"] = id;
        if (result) {
            j["result"] = encodeJson(*result);
        }
        if (error) {
            j["error"] = error->toJson();
        }
        return j;
    }

    // "jsonrpc" and "id" are required as text; "result" and "error" are read
    // when present and not null. Neither the value of "jsonrpc" nor the
    // presence of a result or an error is checked here: the codec and the
    // clients judge those.
    static RpcResponse fromJson(const nlohmann::json& value) requires JsonDecodable<R> {
        JsonReader r(value);
        RpcResponse out;
        out.jsonrpc = r.requiredString("jsonrpc");
        out.id = r.requiredString("id");
        if (r.has("result")) {
            out.result = decodeJson<R>(r.requiredValue("result"));
        }
        if (r.has("error")) {
            out.error = RpcError::fromJson(r.requiredValue("error"));
        }
        return out;
    }

    friend bool operator==(const RpcResponse&, const RpcResponse&) = default;
};

} // namespace mirel
