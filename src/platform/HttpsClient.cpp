/*
 * Drives one libcurl easy handle through a private multi handle, so the waiting loop can ask about
 * cancellation between short polls. The callbacks share a Transfer on the caller's stack, where
 * they collect the body and note why they stopped. Those notes are judged before curl's own code,
 * which reports an aborting callback just as a generic error. Any HTTP status, 404 included,
 * counts as completed, so callers must check it.
 */
#include "platform/HttpsClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace velorama {

namespace {

struct Transfer {
    const HttpsRequest* request;
    std::string body;
    bool tooLarge = false;
    bool cancelled = false;
};

size_t receive(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    // Tested before appending, so the body never passes the limit: with a limit of 10 and 8 bytes
    // held, 2 more are taken and 3 end the transfer.
    if (transfer->body.size() + bytes > transfer->request->maxResponseBytes) {
        transfer->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(context);
    // An empty shouldContinue means the transfer cannot be cancelled; calling an empty
    // std::function would throw.
    if (transfer->request->shouldContinue && !transfer->request->shouldContinue()) {
        transfer->cancelled = true;
        return 1; // abort
    }
    return 0;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

HttpsResult failure(HttpsResult::Outcome outcome, std::string error)
{
    HttpsResult result;
    result.outcome = outcome;
    result.error = std::move(error);
    return result;
}

} // namespace

HttpsResult performHttps(const HttpsRequest& request)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    if (request.shouldContinue && !request.shouldContinue())
        return failure(HttpsResult::Outcome::cancelled, "cancelled");

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) return failure(HttpsResult::Outcome::failed, "the network library could not start");

    Transfer transfer{&request};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& header : request.headers) {
        curl_slist* appended = curl_slist_append(headers.get(), header.c_str());
        if (!appended) return failure(HttpsResult::Outcome::failed, "out of memory");
        // From the second header on, the append returns the head already held. Without the
        // release, reset would free the very list it is given. When an append fails, the old list
        // is still owned and gets freed.
        headers.release();
        headers.reset(appended);
    }

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.caFile) curl_easy_setopt(e, CURLOPT_CAINFO, request.caFile->c_str());
    // Keeps libcurl from using signals for timeouts, which do not suit a process with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Covers the whole transfer, in milliseconds: 30 becomes 30000. libcurl takes 0 as no limit.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(request.timeoutSeconds * 1000));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls the progress callback only when this is 0.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, so the request must stay unchanged until the
        // call returns. The explicit size lets the body hold zero bytes.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    } else {
        // Every method other than "POST" is sent as GET, without the body.
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }

    // The multi loop wakes at least every 50 ms, and each pass runs the progress
    // callback, so a cancellation takes effect promptly even on a stalled peer.
    curl_multi_add_handle(multi.get(), e);
    // Starts at 1 to enter the loop; a nonzero value afterwards means the loop was left before the
    // transfer ended.
    int running = 1;
    CURLcode code = CURLE_OK;
    while (running) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        if (!running) break;
        if (request.shouldContinue && !request.shouldContinue()) {
            transfer.cancelled = true;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
    }
    int queued = 0;
    // The result is copied out here because messages do not outlive the handle's removal below.
    // The easy handle itself does, and still answers for the status.
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
        if (message->msg == CURLMSG_DONE) code = message->data.result;
    curl_multi_remove_handle(multi.get(), e);

    if (transfer.cancelled) return failure(HttpsResult::Outcome::cancelled, "cancelled");
    if (transfer.tooLarge) return failure(HttpsResult::Outcome::tooLarge, "the response is too large");
    if (running) return failure(HttpsResult::Outcome::failed, "the transfer stopped");
    if (code == CURLE_OPERATION_TIMEDOUT) return failure(HttpsResult::Outcome::timedOut, curl_easy_strerror(code));
    if (code != CURLE_OK) return failure(HttpsResult::Outcome::failed, curl_easy_strerror(code));

    HttpsResult result;
    result.outcome = HttpsResult::Outcome::completed;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &result.status);
    result.body = std::move(transfer.body);
    return result;
}

} // namespace velorama
