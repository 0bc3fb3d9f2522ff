#include <algorithm>

#include "transfer/wininet/WinInetSession.h"
#include "transfer/wininet/WinInetTransfer.h"

namespace vantorell {

using wininet_detail::FailLast;
using wininet_detail::Handle;

// FTP names, the account and paths go to WinINet's narrow calls as the bytes the program
// holds (UTF-8), so that the server receives them byte for byte as from the Linux client.

WinInetFtpClient::WinInetFtpClient(WinInetOptions options) : options_(options) {}

WinInetFtpClient::~WinInetFtpClient() = default;

void WinInetFtpClient::SetHost(const std::string& host) {
    if (host == host_) return;
    host_ = host;
    Disconnect();  // an open connection belongs to the old host
}

void WinInetFtpClient::SetAccount(const std::string& user, const std::string& password) {
    if (user == user_ && password == password_) return;
    user_ = user;
    password_ = password;
    Disconnect();
}

void WinInetFtpClient::SetPassive(bool passive) {
    if (passive == passive_) return;
    passive_ = passive;
    Disconnect();  // WinINet fixes the mode when it logs in
}

bool WinInetFtpClient::Connected() const {
    return session_ && session_->connection;
}

void WinInetFtpClient::Connect() {
    if (Connected()) return;
    std::string host;
    INTERNET_PORT port = 0;
    wininet_detail::SplitHost(host_, INTERNET_DEFAULT_FTP_PORT, host, port);
    if (host.empty()) throw TransferError(TransferErrorClass::Other, "No FTP server given");
    // FTP goes direct, whatever the system names as proxy.
    auto session = std::make_unique<wininet_detail::Session>(options_, "");
    // WinINet logs in here and keeps the login until the handle is closed.
    session->connection.reset(InternetConnectA(
        session->internet.get(), host.c_str(), port, user_.empty() ? nullptr : user_.c_str(),
        user_.empty() ? nullptr : password_.c_str(), INTERNET_SERVICE_FTP,
        passive_ ? INTERNET_FLAG_PASSIVE : 0, 0));
    if (!session->connection) FailLast();
    wininet_detail::ApplyTimeouts(session->connection.get(), options_);
    session_ = std::move(session);
}

std::string WinInetFtpClient::Get(const std::string& remotePath, std::size_t maxBytes) {
    std::string body;
    Receive(remotePath, AppendWithin(body, maxBytes));
    return body;
}

void WinInetFtpClient::GetToSink(const std::string& remotePath, const DataSink& sink) {
    Receive(remotePath, sink);
}

void WinInetFtpClient::Receive(const std::string& remotePath, const DataSink& sink) {
    Connect();
    try {
        // Binary, as the file stands on the server, never resumed.
        Handle file(FtpOpenFileA(session_->connection.get(), remotePath.c_str(), GENERIC_READ,
                                 FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0));
        if (!file) FailLast();
        wininet_detail::ApplyTimeouts(file.get(), options_);
        wininet_detail::ReadBody(file.get(), false, &sink, progress_, options_);
    } catch (...) {
        // Whatever failed, the next transfer starts from a fresh login.
        session_.reset();
        throw;
    }
}

void WinInetFtpClient::Put(const std::string& data, const std::string& remotePath) {
    Connect();
    try {
        // STOR replaces a remote file of that name; nothing is appended or resumed.
        Handle file(FtpOpenFileA(session_->connection.get(), remotePath.c_str(), GENERIC_WRITE,
                                 FTP_TRANSFER_TYPE_BINARY, 0));
        if (!file) FailLast();
        wininet_detail::ApplyTimeouts(file.get(), options_);
        wininet_detail::StallWatch stall(options_);
        std::size_t sent = 0;
        if (progress_) progress_(0);
        while (sent < data.size()) {
            const DWORD chunk =
                static_cast<DWORD>(std::min<std::size_t>(data.size() - sent, 64 * 1024));
            DWORD written = 0;
            if (!InternetWriteFile(file.get(), data.data() + sent, chunk, &written) ||
                written == 0) {
                // Data that could not be sent through the socket, as the error table says.
                const DWORD code = GetLastError();
                throw TransferError(TransferErrorClass::SocketHandle,
                                    wininet_detail::ErrorText(code));
            }
            sent += written;
            if (progress_) progress_(sent);
            stall.Moved(written);
        }
    } catch (...) {
        session_.reset();
        throw;
    }
}

void WinInetFtpClient::Disconnect() {
    session_.reset();
}

}  // namespace vantorell
