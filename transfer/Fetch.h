// The one way the program fetches a file of the update server, and sends the report: the
// settings choose the protocol, so a caller states only what differs (the paths, whether the
// whole reply within a bound or a sink takes the bytes, and what becomes of the connection).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/View.h"
#include "platform/Platform.h"
#include "settings/Settings.h"
#include "transfer/Transfer.h"

namespace vantorell {

// What becomes of the connection once a request is done.
enum class AfterFetch {
    StayConnected,  // both clients stay connected (the files of a module, one after another)
    KeepFtpLogin,   // HTTP disconnects; an FTP login stays for the next request
    Disconnect,     // both disconnect
};

// One request. Options of a single request (a fresh copy past caches, a byte range to resume
// from) belong here, beside the paths.
struct FetchRequest {
    std::string httpPath;  // appended to the server's HTTP address as it stands ("/" first)
    std::string ftpPath;   // as the FTP server takes it, relative to the account's folder
    AfterFetch after = AfterFetch::StayConnected;
    // Over HTTP, a copy from the server itself, never from a cache on the way (kFresh): for
    // the files that say what is current.
    bool fresh = false;
};

// The update server as a run reaches it: its two clients, the address that HTTP paths follow,
// and the view whose events are processed after each step of a request (the login, the
// transfer). A missing client of the chosen protocol fails every request (TransferError).
class UpdateServer {
public:
    // Over HTTP when the settings' UpdateProtocol is "HTTP", over FTP for any other value.
    UpdateServer(const Settings& settings, IHttpClient* http, IFtpClient* ftp,
                 std::string httpAddress, IView* view);
    // The report's way: over FTP when UpdateLogProtocol (or, without one, UpdateProtocol) is
    // "FTP", over HTTP for any other value.
    static UpdateServer ForReport(const Settings& settings, IHttpClient* http, IFtpClient* ftp,
                                  std::string httpAddress, IView* view);

    bool OverHttp() const { return overHttp_; }
    // The address a request's HTTP path goes to.
    std::string HttpUrl(const FetchRequest& request) const;

    // The whole reply, at most maxBytes of it. Throws TransferError (or what the view throws).
    std::string Fetch(const FetchRequest& request, std::size_t maxBytes) const;
    // The reply streamed into sink.
    void Fetch(const FetchRequest& request, const DataSink& sink) const;
    // The reply streamed into sink, at most maxBytes of it: the transfer stops there
    // (std::length_error).
    void Fetch(const FetchRequest& request, const DataSink& sink, std::uint64_t maxBytes) const;
    // The reply streamed into sink, continuing the file from resume.offset where the server
    // can (HTTP Range with If-Range, FTP REST); start learns where the body begins.
    void FetchFrom(const FetchRequest& request, const ResumeFrom& resume,
                   const ReplyStartHandler& start, const DataSink& sink) const;
    // Over HTTP the replies of requests streamed into their sinks, up to parallel at a time
    // (IHttpClient::GetEach); over FTP one after another. finished learns of each end as it
    // comes; what it throws stops the rest and goes on. The requests stay connected. A request
    // with a start handler (starts may be shorter than requests) is fetched whole, and its
    // handler learns the reply's validator before the first byte, as FetchFrom's does.
    void FetchEach(const std::vector<FetchRequest>& requests, const std::vector<DataSink>& sinks,
                   const std::vector<ReplyStartHandler>& starts, std::size_t parallel,
                   const BatchFinished& finished) const;
    // The whole reply as UTF-8 text: over HTTP decoded by its character set (GetText), over FTP
    // by its byte-order mark, else from the ANSI code page.
    std::string FetchText(const FetchRequest& request, std::size_t maxBytes,
                          platform::ICodePage& codePage) const;
    // Delivers what a run sends: over HTTP the form's fields (application/x-www-form-urlencoded)
    // go to httpPath in the query of a GET, or, when the server finds that address too long
    // (414, or 431 for the request's header), in the body of a POST to the same address; the
    // reply, at most maxReplyBytes, is dropped. Over FTP file is uploaded to ftpPath.
    void Send(const FetchRequest& request, const std::string& form, const std::string& file,
              std::size_t maxReplyBytes) const;

private:
    UpdateServer(bool overHttp, IHttpClient* http, IFtpClient* ftp, std::string httpAddress,
                 IView* view);
    template <class HttpStep, class FtpStep>
    void Run(const FetchRequest& request, HttpStep&& overHttp, FtpStep&& overFtp) const;
    void ProcessEvents() const;

    bool overHttp_;
    IHttpClient* http_;
    IFtpClient* ftp_;
    std::string httpAddress_;
    IView* view_;
};

// A transfer that did not go through.
struct TransferFailure {
    TransferErrorClass errorClass = TransferErrorClass::Other;
    std::string message;

    // An error of the local socket handle, binding included.
    bool OfConnection() const { return errorClass != TransferErrorClass::Other; }
};

// Runs a transfer together with what it writes; nullopt when it went through. A TransferError
// keeps its class; any other exception (a file that could not be written, a reply too long)
// is a failure of class Other with its text. An end of the program (no std::exception)
// passes through.
template <class Action>
std::optional<TransferFailure> AttemptTransfer(Action&& action) {
    try {
        action();
        return std::nullopt;
    } catch (const TransferError& e) {
        return TransferFailure{e.errorClass(), e.what()};
    } catch (const std::exception& e) {
        return TransferFailure{TransferErrorClass::Other, e.what()};
    }
}

}  // namespace vantorell
