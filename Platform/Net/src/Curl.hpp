#pragma once

#include <curl/curl.h>

// Owners for libcurl's handles, and its one-time set-up.
namespace platform::net::detail {

// Throws NetError (transport) when libcurl cannot start.
void ensureGlobalInit();

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct StringDeleter {
    void operator()(char* s) const { curl_free(s); }
};

} // namespace platform::net::detail
