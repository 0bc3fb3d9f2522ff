// Runs transfers with the WinINet clients as its arguments tell and prints the outcome of each,
// one line a step, for the Linux tests that run it under Wine.
//
//   fetch-probe [--stall=SECONDS] STEP...
//
// A value written "hex:<bytes in hex>" stands for those bytes (for names outside ASCII, which a
// command line would not carry unchanged). Steps:
//   limit=N                   the bound of whole-reply reads (default 65536)
//   proxy=HOST:PORT           proxy-user=U  proxy-password=P  (auth on with a user)  noproxy
//   get=URL  fresh=URL (a GET asking for a fresh copy)  post=URL (posts the data as a form)
//   text=URL  sink=URL  sink-fail=URL  end-in-progress=URL  disconnect
//   ftp-host=HOST:PORT  ftp-user=U  ftp-password=P  passive=0|1  connect  connected
//   fget=PATH  fsink=PATH  data=TEXT  data-size=N  fput=PATH  fdisconnect
// Output, tab-separated: "OK <step> bytes=N fnv=<hash> body=<hex, up to 256 bytes>
// progress=<events>,<ascending 0|1>,<last>,<events strictly between 0 and the size>",
// "TEXT <step> <utf-8 text>", "FAIL <step> class=<class> received=<bytes> message=<message>",
// "END <step> code=N", "CONNECTED <0|1>".
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ProgramEnd.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/WinApi.h"
#include "tests/win/tools/ProbeEncoding.h"
#include "transfer/wininet/WinInetTransfer.h"

namespace {

using namespace vantorell;
using test::probe::Fnv;
using test::probe::FromHexValue;
using test::probe::Hex;
using test::probe::Pattern;

const char* ClassName(TransferErrorClass errorClass) {
    switch (errorClass) {
        case TransferErrorClass::CouldNotBind:
            return "CouldNotBind";
        case TransferErrorClass::SocketHandle:
            return "SocketHandle";
        case TransferErrorClass::Other:
            return "Other";
    }
    return "?";
}

void Line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Probe {
public:
    explicit Probe(WinInetOptions options) : http_(codePage_, options), ftp_(options) {
        auto record = [this](std::uint64_t bytes) { progress_.push_back(bytes); };
        http_.SetProgressHandler(record);
        ftp_.SetProgressHandler(record);
    }

    void Step(const std::string& step) {
        const auto eq = step.find('=');
        const std::string name = step.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : FromHexValue(step.substr(eq + 1));
        progress_.clear();
        try {
            if (!Setting(name, value)) Transfer(step, name, value);
        } catch (const TransferError& e) {
            Line("FAIL\t" + step + "\tclass=" + ClassName(e.errorClass()) +
                 "\treceived=" + std::to_string(body_.size()) + "\tmessage=" + e.what());
        } catch (const ProgramEnd& e) {
            Line("END\t" + step + "\tcode=" + std::to_string(e.exitCode()));
        }
    }

private:
    bool Setting(const std::string& name, const std::string& value) {
        if (name == "limit") {
            limit_ = std::stoull(value);
        } else if (name == "proxy") {
            const auto colon = value.rfind(':');
            proxy_.use = true;
            proxy_.host = value.substr(0, colon);
            proxy_.port = std::stoi(value.substr(colon + 1));
            http_.SetProxy(proxy_);
        } else if (name == "proxy-user") {
            proxy_.auth = true;
            proxy_.user = value;
            http_.SetProxy(proxy_);
        } else if (name == "proxy-password") {
            proxy_.password = value;
            http_.SetProxy(proxy_);
        } else if (name == "noproxy") {
            proxy_ = {};
            http_.SetProxy(proxy_);
        } else if (name == "ftp-host") {
            ftp_.SetHost(value);
        } else if (name == "ftp-user") {
            user_ = value;
            ftp_.SetAccount(user_, password_);
        } else if (name == "ftp-password") {
            password_ = value;
            ftp_.SetAccount(user_, password_);
        } else if (name == "passive") {
            ftp_.SetPassive(value == "1");
        } else if (name == "data") {
            data_ = value;
        } else if (name == "data-size") {
            data_ = Pattern(std::stoull(value));
        } else if (name == "connected") {
            Line(std::string("CONNECTED\t") + (ftp_.Connected() ? "1" : "0"));
        } else {
            return false;
        }
        return true;
    }

    void Transfer(const std::string& step, const std::string& name, const std::string& value) {
        std::string& body = body_;
        body.clear();
        auto append = [&body](const char* data, std::size_t size) { body.append(data, size); };
        if (name == "get") {
            body = http_.Get(value, limit_);
        } else if (name == "fresh") {
            body = http_.Get(value, limit_, HttpRequestOptions{true});
        } else if (name == "post") {
            body = http_.Post(value, data_, limit_);
        } else if (name == "text") {
            Line("TEXT\t" + step + "\t" + http_.GetText(value, limit_));
            return;
        } else if (name == "sink") {
            http_.GetToSink(value, append);
        } else if (name == "sink-fail") {
            http_.GetToSink(value, [](const char*, std::size_t) {
                throw std::runtime_error("Dysk jest pełny");
            });
        } else if (name == "end-in-progress") {
            http_.SetProgressHandler([](std::uint64_t) { throw ProgramEnd(kExitOk, "Wyjście"); });
            http_.Get(value, limit_);
        } else if (name == "disconnect") {
            http_.Disconnect();
        } else if (name == "connect") {
            ftp_.Connect();
        } else if (name == "fget") {
            body = ftp_.Get(value, limit_);
        } else if (name == "fsink") {
            ftp_.GetToSink(value, append);
        } else if (name == "fput") {
            ftp_.Put(data_, value);
            body = data_;
        } else if (name == "fdisconnect") {
            ftp_.Disconnect();
        } else {
            Line("UNKNOWN\t" + step);
            return;
        }
        const bool ascending = std::is_sorted(progress_.begin(), progress_.end());
        const auto between =
            std::count_if(progress_.begin(), progress_.end(),
                          [&](std::uint64_t b) { return b > 0 && b < body.size(); });
        Line("OK\t" + step + "\tbytes=" + std::to_string(body.size()) + "\tfnv=" +
             std::to_string(Fnv(body)) + "\tbody=" + (body.size() <= 256 ? Hex(body) : "") +
             "\tprogress=" + std::to_string(progress_.size()) + "," + (ascending ? "1" : "0") +
             "," + std::to_string(progress_.empty() ? 0 : progress_.back()) + "," +
             std::to_string(between));
    }

    // Windows-1250 as the ANSI code page, as on the Polish installations.
    platform::win32::Win32CodePage codePage_{1250};
    WinInetHttpClient http_;
    WinInetFtpClient ftp_;
    ProxySettings proxy_;
    std::string user_;
    std::string password_;
    std::string data_;
    std::size_t limit_ = 65536;
    std::vector<std::uint64_t> progress_;
    std::string body_;  // what the last step received
};

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(platform::win32::Utf8(wide[i]));
    LocalFree(wide);

    WinInetOptions options;
    std::size_t first = 0;
    while (first < args.size() && args[first].rfind("--", 0) == 0) {
        const std::string& option = args[first++];
        if (option.rfind("--stall=", 0) == 0) options.stallSeconds = std::stol(option.substr(8));
        if (option.rfind("--connect-timeout=", 0) == 0)
            options.connectTimeoutSeconds = std::stol(option.substr(18));
    }
    Probe probe(options);
    for (std::size_t i = first; i < args.size(); ++i) probe.Step(args[i]);
    return 0;
}
