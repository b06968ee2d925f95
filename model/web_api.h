#pragma once
// The client of the operator's web API: base address + path by plain
// concatenation, a form-encoded body for POST, the "api-key" header, a 60 s
// idle time-out, no status validation; answers decoded into records or taken
// as text (an empty one included), delivered once on the main queue.
#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "model/records.h"
#include "platform/http/http_client.h"

namespace zv {

struct ServiceFailure {
    std::string description;  // for the console; never holds the api key
};

template <class T>
using ServiceResult = std::variant<T, ServiceFailure>;
template <class T>
using ServiceCallback = std::function<void(ServiceResult<T>)>;

// Largest answer taken: room for a catalogue of a million series.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{256} << 20;

class WebApiClient {
public:
    // `baseUrl` is asked at every request (the app reads it once per process).
    // `timeout`: seconds to connect, then the longest silence of a transfer.
    WebApiClient(std::function<std::string()> baseUrl, std::string apiKey,
                 http::Client& client = http::Client::shared(), double timeout = 60.0,
                 std::size_t maxAnswerBytes = kMaxAnswerBytes);

    void splash(const sp_rq& body, ServiceCallback<sp_rsp> done);                 // POST /ios/splash
    void episodes(const ep_rq& body, ServiceCallback<ep_rs> done);                // POST /ios/episodes
    void getLink(const lnk_rq& body, ServiceCallback<std::string> done);          // POST /ios/getLink
    void getLinkgc(const lnk_rq& body, ServiceCallback<std::string> done);        // POST /ios/getLinkgc
    void live(ServiceCallback<std::vector<lives_cat>> done);                      // GET /ios/live
    void ip(ServiceCallback<std::string> done);                                   // GET /ios/ip

    // The request as it would be sent (tests and diagnostics; the api key is in it).
    http::Request buildRequest(const std::string& path, const char* method, const FormFields* body) const;

private:
    template <class T, class Decoder>
    void json(const std::string& path, const char* method, const FormFields* body, Decoder decode,
              ServiceCallback<T> done);
    void text(const std::string& path, const char* method, const FormFields* body,
              ServiceCallback<std::string> done);

    std::function<std::string()> baseUrl_;
    std::string apiKey_;
    http::Client& client_;
    double timeout_;
    std::size_t maxAnswerBytes_;
};

// Text of a failure, or empty when `result` holds a value.
template <class T>
std::string failureText(const ServiceResult<T>& result) {
    if (auto* f = std::get_if<ServiceFailure>(&result)) return f->description;
    return {};
}

}  // namespace zv
