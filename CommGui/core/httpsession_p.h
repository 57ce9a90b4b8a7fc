// What the session's own handle and its pool of handles for reads share: the
// setup of an easy handle, the collection of a reply and the reading of a
// transfer's end. Only httpsession*.cpp include it.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "error.h"
#include "httpsession.h"

namespace curlsession {

// Replies are small JSON objects, a few KB a topic; anything this large is
// not one of them. Parsed, a reply takes some 20 to 60 times its size.
constexpr size_t kMaxReplyBytes = 4 * 1024 * 1024;
// The replies of one level of a walk, held together until they are read.
constexpr size_t kMaxBatchBytes = 32 * 1024 * 1024;

struct Reply {
    std::string body;
    bool tooLarge = false;
    bool batchFull = false;        // too large for what its batch holds already
    size_t* batchBytes = nullptr;  // what the replies of its batch hold so far
};

size_t collect(char* data, size_t size, size_t count, void* userdata);
// Called by curl during a transfer, about once a second even while it waits.
int checkStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
// The same options on every handle of a session: headers, cookies and TLS
// sessions shared through share, certificates always verified, the
// session's proxy.
void configure(CURL* h, const Endpoint& ep, curl_slist* headers, CURLSH* share,
               const std::string& proxy);
// Of a transfer of h to url that failed with rc. sent: whether any byte of
// the request went out, on any connection curl tried.
QuorvelError failureOf(CURL* h, const std::string& url, const std::string& path, CURLcode rc,
                       const Reply& reply, const char* error, bool sent);
// The reply as UTF-8, whatever charset it came in.
std::string textOf(CURL* h, Reply&& reply);

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

}  // namespace curlsession

// Members go in reverse: handles before the multi handle and the header list
// they use, and all of them before the share.
struct HttpSession::Handle {
    std::unique_ptr<CURLSH, decltype(&curl_share_cleanup)> share{curl_share_init(),
                                                                 curl_share_cleanup};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{nullptr,
                                                                        curl_slist_free_all};
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi{curl_multi_init(),
                                                                curl_multi_cleanup};
    curlsession::Easy curl{curl_easy_init(), curl_easy_cleanup};
    // The reads of a batch, each set up as curl is; kept for the next one.
    std::vector<curlsession::Easy> pool;
    std::string proxy;  // the system's for the platform, asked once; "" none

    void addHeader(const std::string& line);
};
