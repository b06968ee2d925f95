#include "model/web_api.h"

#include <utility>

namespace zv {

WebApiClient::WebApiClient(std::function<std::string()> baseUrl, std::string apiKey,
                           http::Client& client, double timeout, std::size_t maxAnswerBytes)
    : baseUrl_(std::move(baseUrl)),
      apiKey_(std::move(apiKey)),
      client_(client),
      timeout_(timeout),
      maxAnswerBytes_(maxAnswerBytes) {}

http::Request WebApiClient::buildRequest(const std::string& path, const char* method,
                                         const FormFields* body) const {
    http::Request request;
    request.url = baseUrl_() + path;  // plain concatenation: nothing added, removed or escaped
    request.method = method;
    request.timeout = timeout_;
    request.maxBodyBytes = maxAnswerBytes_;
    if (body) {
        request.body = http::formEncode(*body);
        request.headers.emplace_back("Content-Type", http::kFormContentType);
    }
    request.headers.emplace_back("api-key", apiKey_);
    return request;
}

// Bodies with a Content-Length arrive with room for the JSON reader to read
// them in place.
static_assert(http::kBodySpare >= kJsonReadAhead);

namespace {
// A reader of a body where it lies, in the room past its end.
template <class Decode>
auto inPlace(Decode decode) {
    return [decode](std::string&& text) { return decode(text, text.capacity() - text.size()); };
}

std::string describe(const http::Error& error) {
    return "request failed (" + std::to_string(error.code) + "): " + error.message;
}
}  // namespace

template <class T, class Decoder>
void WebApiClient::json(const std::string& path, const char* method, const FormFields* body,
                        Decoder decode, ServiceCallback<T> done) {
    client_.send(buildRequest(path, method, body), [path, decode, done = std::move(done)](http::Result result) {
        if (auto* error = std::get_if<http::Error>(&result)) {
            done(ServiceFailure{path + ": " + describe(*error)});
            return;
        }
        // The status is not looked at: a body that decodes is a success.
        auto decoded = decode(std::move(std::get<http::Response>(result).body));
        if (!decoded) {
            done(ServiceFailure{path + ": cannot read the answer: " + decoded.error().message});
            return;
        }
        done(std::move(decoded).value());
    });
}

void WebApiClient::text(const std::string& path, const char* method, const FormFields* body,
                        ServiceCallback<std::string> done) {
    client_.send(buildRequest(path, method, body), [path, done = std::move(done)](http::Result result) {
        if (auto* error = std::get_if<http::Error>(&result)) {
            done(ServiceFailure{path + ": " + describe(*error)});
            return;
        }
        auto& response = std::get<http::Response>(result);
        auto text = http::decodeText(response);
        if (!text) {
            done(ServiceFailure{path + ": the answer is not text in its declared charset"});
            return;
        }
        // Even an empty text is an answer: each caller decides what it means.
        done(std::move(*text));
    });
}

void WebApiClient::splash(const sp_rq& body, ServiceCallback<sp_rsp> done) {
    auto fields = form_fields(body);
    // The catalogue keeps the body: its records point into it.
    json<sp_rsp>("/ios/splash", "POST", &fields, [](std::string&& text) { return decode_sp_rsp(std::move(text)); },
                 std::move(done));
}

void WebApiClient::episodes(const ep_rq& body, ServiceCallback<ep_rs> done) {
    auto fields = form_fields(body);
    json<ep_rs>("/ios/episodes", "POST", &fields, inPlace(decode_ep_rs), std::move(done));
}

void WebApiClient::getLink(const lnk_rq& body, ServiceCallback<std::string> done) {
    auto fields = form_fields(body);
    text("/ios/getLink", "POST", &fields, std::move(done));
}

void WebApiClient::getLinkgc(const lnk_rq& body, ServiceCallback<std::string> done) {
    auto fields = form_fields(body);
    text("/ios/getLinkgc", "POST", &fields, std::move(done));
}

void WebApiClient::live(ServiceCallback<std::vector<lives_cat>> done) {
    json<std::vector<lives_cat>>("/ios/live", "GET", nullptr, inPlace(decode_lives_list), std::move(done));
}

void WebApiClient::ip(ServiceCallback<std::string> done) { text("/ios/ip", "GET", nullptr, std::move(done)); }

}  // namespace zv
