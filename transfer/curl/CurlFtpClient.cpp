#include "base/Text.h"
#include "transfer/curl/CurlSession.h"
#include "transfer/curl/CurlTransfer.h"

namespace vantorell {

using curl_detail::Check;

CurlFtpClient::CurlFtpClient(CurlOptions options)
    : session_(std::make_unique<curl_detail::CurlSession>(options)) {}

CurlFtpClient::~CurlFtpClient() = default;

void CurlFtpClient::SetHost(const std::string& host) {
    if (host == host_) return;
    host_ = host;
    Disconnect();  // an open connection belongs to the old host
}

void CurlFtpClient::SetAccount(const std::string& user, const std::string& password) {
    if (user == user_ && password == password_) return;
    user_ = user;
    password_ = password;
    Disconnect();
}

void CurlFtpClient::SetProgressHandler(ProgressHandler handler) {
    session_->SetProgressHandler(std::move(handler));
}

void CurlFtpClient::Connect() {
    if (connected_) return;
    // Logging in is all a request for the start folder without a body does.
    Prepare("");
    Check(curl_easy_setopt(session_->Handle(), CURLOPT_NOBODY, 1L));
    Run(nullptr, nullptr);
}

std::string CurlFtpClient::Get(const std::string& remotePath, std::size_t maxBytes) {
    std::string body;
    const DataSink sink = AppendWithin(body, maxBytes);
    Prepare(remotePath);
    Run(&sink, nullptr);
    return body;
}

void CurlFtpClient::GetToSink(const std::string& remotePath, const DataSink& sink) {
    Prepare(remotePath);
    Run(&sink, nullptr);
}

void CurlFtpClient::GetFromToSink(const std::string& remotePath, const ResumeFrom& resume,
                                  const ReplyStartHandler& start, const DataSink& sink) {
    Prepare(remotePath);
    if (resume.offset > 0) {
        Check(curl_easy_setopt(session_->Handle(), CURLOPT_RESUME_FROM_LARGE,
                               static_cast<curl_off_t>(resume.offset)));
    }
    Run(&sink, nullptr, &start, resume.offset);
}

void CurlFtpClient::Put(const std::string& data, const std::string& remotePath) {
    Prepare(remotePath);
    CURL* h = session_->Handle();
    Check(curl_easy_setopt(h, CURLOPT_UPLOAD, 1L));
    Check(curl_easy_setopt(h, CURLOPT_APPEND, 0L));
    Check(curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size())));
    Run(nullptr, &data);
}

void CurlFtpClient::Disconnect() {
    session_->Close();
    connected_ = false;
}

void CurlFtpClient::Prepare(const std::string& remotePath) {
    CURL* h = session_->Begin();
    // The path goes to the server as it stands: without a leading "/" it is relative to the
    // account's start folder, and no CWD walks it.
    const std::string url = "ftp://" + host_ + "/" + PercentEncode(remotePath, "/");
    Check(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
    Check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp"));
    Check(curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD)));
    if (!user_.empty()) {
        Check(curl_easy_setopt(h, CURLOPT_USERNAME, user_.c_str()));
        Check(curl_easy_setopt(h, CURLOPT_PASSWORD, password_.c_str()));
    }
    Check(curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L));
    // Bigger reads of the data connection. libcurl refuses a new size while the buffer of a
    // transfer that failed early is still allocated; it then reads in its default size.
    (void)curl_easy_setopt(h, CURLOPT_BUFFERSIZE, curl_detail::kFtpReceiveBufferBytes);
    if (!passive_) Check(curl_easy_setopt(h, CURLOPT_FTPPORT, "-"));
    // FTP goes direct, whatever the environment names as proxy.
    Check(curl_easy_setopt(h, CURLOPT_PROXY, ""));
}

void CurlFtpClient::Run(const DataSink* sink, const std::string* upload,
                        const ReplyStartHandler* start, std::uint64_t offset) {
    try {
        session_->Perform(sink, upload, false, false, start, offset);
    } catch (...) {
        connected_ = false;
        throw;
    }
    connected_ = true;
}

}  // namespace vantorell
