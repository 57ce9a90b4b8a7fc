// The session's reads sent together: a level of a walk in a few round trips
// instead of one round trip a request.
#include <curl/curl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "error.h"
#include "httpsession.h"
#include "httpsession_p.h"
#include "runstop.h"

using namespace curlsession;

namespace {

// Transfers handed to curl at once; the rest wait for one of them to end.
// curl itself keeps to the pool's connections.
constexpr size_t kInFlight = 64;

// What one request needs while curl works on it. curl keeps pointers to all three members, so a
// Transfer must stay where it is until its handle is out of the multi handle.
struct Transfer {
    std::string body;
    Reply reply;
    char error[CURL_ERROR_SIZE] = {};
};

}  // namespace

// Runs the forms through a sliding window of pooled handles: start puts a form on a handle, finish
// stores its answer and frees the handle for the next form. A failed transfer fills its own
// answer's failure; only a stop or a lack of memory throws.
std::vector<HttpSession::Answer> HttpSession::postTexts(const std::string& path,
                                                        const std::vector<FormFields>& forms,
                                                        const RunStop* stop, Waiter waiter) {
    // Sized once and never grown, since start hands out addresses inside it.
    std::vector<Transfer> transfers(forms.size());
    for (size_t i = 0; i < forms.size(); ++i) transfers[i].body = encodeForm(forms[i]);
    std::vector<Answer> answers(forms.size());

    // Held for the whole batch, so postText and setTimeLimits wait until it ends; the forms are
    // encoded before it.
    std::lock_guard<std::mutex> lock(mutex);
    if (stop && stop->requested())
        throw QuorvelError(QuorvelError::Kind::Aborted,
                           "request " + path + " not sent: the run is stopping");
    CURLM* multi = handle->multi.get();
    const std::string url = ep.apiOrigin + path;
    const auto limit =
        waiter == Waiter::User ? std::min(limits.total, limits.waited) : limits.total;
    // Shared by all replies of the batch and never lowered: with 31 MiB held, a chunk of 2 MiB
    // passes the 32 MiB limit, and collect fails that reply alone.
    size_t batchBytes = 0;

    // For 100 forms this is 64, and forms 64 to 99 wait for a free handle; for no forms it is 0
    // and both loops below are skipped.
    const size_t width = std::min(kInFlight, forms.size());
    while (handle->pool.size() < width) {
        Easy easy(curl_easy_init(), curl_easy_cleanup);
        if (!easy) throw std::bad_alloc();
        configure(easy.get(), ep, handle->headers.get(), handle->share.get(), handle->proxy);
        // A request waits for a multiplexed connection rather than open another.
        curl_easy_setopt(easy.get(), CURLOPT_PIPEWAIT, 1L);
        handle->pool.push_back(std::move(easy));
    }
    // Sends transfer i on a free handle of the pool.
    auto start = [&](CURL* h, size_t i) {
        Transfer& t = transfers[i];
        t.reply.batchBytes = &batchBytes;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, t.body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(t.body.size()));
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t.reply);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.error);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<RunStop*>(stop));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
        // The form's index travels with the handle, because transfers end in any order and finish
        // must find the right answer.
        curl_easy_setopt(h, CURLOPT_PRIVATE, reinterpret_cast<char*>(i));
        curl_multi_add_handle(multi, h);
    };
    auto finish = [&](CURL* h, CURLcode rc) {
        char* data = nullptr;
        curl_easy_getinfo(h, CURLINFO_PRIVATE, &data);
        const size_t i = reinterpret_cast<size_t>(data);
        long made = 0;
        if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &made) == CURLE_OK) connects += made;
        if (rc == CURLE_OK) {
            answers[i].text = textOf(h, std::move(transfers[i].reply));
        } else {
            // With no byte sent, a failed connection counts as Unreachable instead of
            // NoConnection.
            long requestBytes = 0;
            curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &requestBytes);
            answers[i].failure = failureOf(h, url, path, rc, transfers[i].reply, transfers[i].error,
                                           requestBytes > 0);
        }
        curl_multi_remove_handle(multi, h);
        // The handle stays in the pool, while the buffer and the stop belong to this call.
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
    };

    // However the batch ends, no handle stays in the multi handle.
    struct Detach {
        CURLM* multi;
        const std::vector<Easy>& pool;
        // Declared after transfers and url, so it runs before they are destroyed, also when a stop
        // throws.
        ~Detach() {
            for (const Easy& easy : pool) curl_multi_remove_handle(multi, easy.get());
        }
    } detach{multi, handle->pool};

    size_t next = 0, done = 0;
    for (; next < width; ++next) start(handle->pool[next].get(), next);
    while (done < forms.size()) {
        if (stop && stop->requested())
            throw QuorvelError(QuorvelError::Kind::Aborted,
                               "requests " + path + " aborted: the run is stopping");
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* h = message->easy_handle;
            // The result is copied out first, as removing the handle invalidates the message.
            // Finish must also come before start, which adds the same handle again.
            finish(h, message->data.result);
            ++done;
            if (next < forms.size()) start(h, next++);
        }
        // Waits at most 200 ms, so that the loop soon looks at the stop again.
        if (done < forms.size()) curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
    return answers;
}
