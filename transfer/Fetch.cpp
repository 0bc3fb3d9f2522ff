/*
 * Routes each request to the HTTP or FTP client picked at construction. Run is the shared frame:
 * it checks that the chosen client exists, logs in over FTP only when not yet connected, runs the
 * protocol's step, processes view events and then disconnects as the request's AfterFetch asks.
 * The Fetch overloads, FetchFrom, FetchText and Send are thin lambdas over Run. FetchEach bypasses
 * Run over HTTP to hand the whole batch to the client. Send retries a refused GET as a POST when
 * AddressTooLong reads a 414 or 431 from the error text.
 */
#include "transfer/Fetch.h"

#include <string_view>
#include <optional>
#include <utility>

#include "settings/TextEncoding.h"

namespace vantorell {

namespace {

// Whether a server refused a request for an address too long for it (414), or for a header
// too large (431), which some servers answer to a long address. Both HTTP clients fail a
// reply status other than success with the reply's status line ("HTTP/1.1 414 URI Too Long"),
// or "HTTP status 414" when there is none.
bool AddressTooLong(const TransferError& e) {
    std::string_view line = e.what();
    if (line.starts_with("HTTP status ")) {
        // 12 is the length of "HTTP status ", so "HTTP status 414" leaves "414".
        line.remove_prefix(12);
    } else if (line.starts_with("HTTP/") && line.find(' ') != std::string_view::npos) {
        // Skips the protocol token up to its first blank: "HTTP/1.1 414 URI Too Long" leaves "414
        // URI Too Long".
        line.remove_prefix(line.find(' ') + 1);
    } else {
        return false;
    }
    // substr takes only what remains when the text is shorter, so "41" matches neither code and no
    // exception is thrown.
    const std::string_view status = line.substr(0, 3);
    return status == "414" || status == "431";
}

}  // namespace

// The clients and view are stored as given; a null client is only checked when a request needs it.
UpdateServer::UpdateServer(bool overHttp, IHttpClient* http, IFtpClient* ftp,
                           std::string httpAddress, IView* view)
    : overHttp_(overHttp),
      http_(http),
      ftp_(ftp),
      httpAddress_(std::move(httpAddress)),
      view_(view) {}

// An exact, case-sensitive comparison: "http" or an empty value selects FTP.
UpdateServer::UpdateServer(const Settings& settings, IHttpClient* http, IFtpClient* ftp,
                           std::string httpAddress, IView* view)
    : UpdateServer(settings.UpdateProtocol == "HTTP", http, ftp, std::move(httpAddress), view) {}

UpdateServer UpdateServer::ForReport(const Settings& settings, IHttpClient* http, IFtpClient* ftp,
                                     std::string httpAddress, IView* view) {
    const std::string& protocol =
        settings.UpdateLogProtocol.empty() ? settings.UpdateProtocol : settings.UpdateLogProtocol;
    // The opposite test to the settings constructor: only exactly "FTP" selects FTP, so two empty
    // values mean HTTP here.
    return UpdateServer(protocol != "FTP", http, ftp, std::move(httpAddress), view);
}

std::string UpdateServer::HttpUrl(const FetchRequest& request) const {
    // Plain concatenation with no separator added, so the path must bring its own leading "/".
    return httpAddress_ + request.httpPath;
}

void UpdateServer::ProcessEvents() const {
    if (view_) view_->ProcessEvents();
}

template <class HttpStep, class FtpStep>
void UpdateServer::Run(const FetchRequest& request, HttpStep&& overHttp, FtpStep&& overFtp) const {
    if (overHttp_) {
        if (!http_) throw TransferError(TransferErrorClass::Other, "Brak klienta HTTP");
        overHttp(*http_, HttpUrl(request), HttpRequestOptions{request.fresh});
        ProcessEvents();
        // KeepFtpLogin and Disconnect both end the HTTP connection; only StayConnected keeps it.
        if (request.after != AfterFetch::StayConnected) http_->Disconnect();
    } else {
        if (!ftp_) throw TransferError(TransferErrorClass::Other, "Brak klienta FTP");
        // Reusing a live connection lets StayConnected and KeepFtpLogin requests skip a second
        // login.
        if (!ftp_->Connected()) ftp_->Connect();
        ProcessEvents();
        overFtp(*ftp_, request.ftpPath);
        ProcessEvents();
        // An exception from the step or the view skips the events and the disconnect below it.
        if (request.after == AfterFetch::Disconnect) ftp_->Disconnect();
    }
}

std::string UpdateServer::Fetch(const FetchRequest& request, std::size_t maxBytes) const {
    std::string body;
    Run(
        request,
        [&](IHttpClient& http, const std::string& url, const HttpRequestOptions& options) {
            body = http.Get(url, maxBytes, options);
        },
        [&](IFtpClient& ftp, const std::string& path) { body = ftp.Get(path, maxBytes); });
    return body;
}

void UpdateServer::Fetch(const FetchRequest& request, const DataSink& sink) const {
    Run(
        request,
        [&](IHttpClient& http, const std::string& url, const HttpRequestOptions& options) {
            http.GetToSink(url, sink, options);
        },
        [&](IFtpClient& ftp, const std::string& path) { ftp.GetToSink(path, sink); });
}

void UpdateServer::Fetch(const FetchRequest& request, const DataSink& sink,
                         std::uint64_t maxBytes) const {
    Fetch(request, PassWithin(sink, maxBytes));
}

void UpdateServer::FetchFrom(const FetchRequest& request, const ResumeFrom& resume,
                             const ReplyStartHandler& start, const DataSink& sink) const {
    Run(
        request,
        [&](IHttpClient& http, const std::string& url, const HttpRequestOptions&) {
            // The options are ignored on this path, so request.fresh has no effect on a resumed
            // fetch.
            http.GetFromToSink(url, resume, start, sink);
        },
        [&](IFtpClient& ftp, const std::string& path) {
            ftp.GetFromToSink(path, resume, start, sink);
        });
}

void UpdateServer::FetchEach(const std::vector<FetchRequest>& requests,
                             const std::vector<DataSink>& sinks,
                             const std::vector<ReplyStartHandler>& starts, std::size_t parallel,
                             const BatchFinished& finished) const {
    auto startOf = [&starts](std::size_t i) {
        // A missing handler becomes an empty one, and that request is fetched plainly.
        return i < starts.size() ? starts[i] : ReplyStartHandler{};
    };
    if (overHttp_) {
        if (!http_) throw TransferError(TransferErrorClass::Other, "Brak klienta HTTP");
        std::vector<BatchGet> gets;
        for (std::size_t i = 0; i < requests.size(); ++i)
            gets.push_back({HttpUrl(requests[i]), sinks.at(i), startOf(i)});
        // The batch ignores every request's AfterFetch; events are processed once, after the whole
        // batch.
        http_->GetEach(gets, parallel, finished);
        ProcessEvents();
        return;
    }
    // Over FTP each request goes through Run, so its own AfterFetch applies, and a short sinks
    // vector surfaces as an Other error for that index.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        std::optional<TransferError> error;
        try {
            if (const ReplyStartHandler start = startOf(i))
                FetchFrom(requests[i], ResumeFrom{}, start, sinks.at(i));
            else
                Fetch(requests[i], sinks.at(i));
        } catch (const TransferError& e) {
            error = e;
        } catch (const std::exception& e) {
            error = TransferError(TransferErrorClass::Other, e.what());
        }
        // The error pointer is valid only during the call; an exception from finished leaves the
        // loop.
        finished(i, error ? &*error : nullptr);
    }
}

std::string UpdateServer::FetchText(const FetchRequest& request, std::size_t maxBytes,
                                    platform::ICodePage& codePage) const {
    std::string text;
    Run(
        request,
        [&](IHttpClient& http, const std::string& url, const HttpRequestOptions& options) {
            text = http.GetText(url, maxBytes, options);
        },
        [&](IFtpClient& ftp, const std::string& path) {
            // FTP gives no content type, so DecodeText decides from the bytes and codePage alone.
            text = DecodeText(ftp.Get(path, maxBytes), codePage);
        });
    return text;
}

void UpdateServer::Send(const FetchRequest& request, const std::string& form,
                        const std::string& file, std::size_t maxReplyBytes) const {
    Run(
        request,
        [&](IHttpClient& http, const std::string& url, const HttpRequestOptions& options) {
            try {
                // The form is appended unchanged, so it must already be encoded; the reply is read
                // and dropped.
                http.GetText(url + "?" + form, maxReplyBytes, options);
            } catch (const TransferError& e) {
                // Every other error propagates unchanged; the POST gets no further fallback.
                if (!AddressTooLong(e)) throw;
                ProcessEvents();
                http.Post(url, form, maxReplyBytes);
            }
        },
        [&](IFtpClient& ftp, const std::string& path) { ftp.Put(file, path); });
}

}  // namespace vantorell
