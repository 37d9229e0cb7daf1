#pragma once

#include "Address.hpp"
#include "Curl.hpp"
#include "Net/Http.hpp"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

// One GET in three steps: configure builds the handle and its options from a
// request, transfer runs it, classify turns how it ended into a status or a
// NetError. get() is the three in a row; tests reach the steps directly.
namespace platform::net::detail {

// Takes each piece of the body as it arrives, within the size cap. If it
// throws, the transfer stops and classify reports the exception: nothing
// thrown here ever unwinds through libcurl.
using BodySink = std::function<void(std::string_view)>;

// A configured transfer, shared with libcurl's callbacks: libcurl holds
// pointers into it, so it stays where it was made.
struct Transfer {
    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const Request* request = nullptr;
    Address address;
    BodySink sink;
    std::size_t bodyBytes = 0;
    bool bodyTooLarge = false;
    // Headers of the latest response, in order.
    Headers headers;
    std::chrono::steady_clock::time_point lastActivity;
    // The first exception a callback caught; the callback then ended the transfer.
    std::exception_ptr callbackFailure;
    char errorText[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<CURLM, MultiDeleter> multi;
};

// How a transfer ended.
struct Outcome {
    enum class Ending { done, notStarted, performFailed, pollFailed, cancelled, stalled };
    Ending ending = Ending::done;
    CURLcode result = CURLE_OK; // for done
};

// Checks the request (address, scheme, headers, stop) and builds the handle
// with its options. `request` must outlive the transfer. Throws NetError.
void configure(Transfer& transfer, const Request& request, BodySink sink);

// Runs the transfer until it ends, is cancelled or stalls. Throws nothing of its own.
Outcome transfer(Transfer& transfer);

// The final HTTP status of a transfer that got a response; NetError otherwise.
long classify(const Transfer& transfer, const Outcome& outcome);

} // namespace platform::net::detail
