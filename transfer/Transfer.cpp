#include "transfer/Transfer.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "base/Text.h"

namespace vantorell {

namespace {

// The charset parameter of a Content-Type value; empty when it names none.
std::string CharsetOf(const std::string& contentType) {
    std::size_t pos = contentType.find(';');
    while (pos != std::string::npos) {
        const std::size_t next = contentType.find(';', pos + 1);
        const std::string param = contentType.substr(
            pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        const auto eq = param.find('=');
        if (eq != std::string::npos && LowerCase(Trim(param.substr(0, eq))) == "charset") {
            std::string value = Trim(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
        pos = next;
    }
    return {};
}

struct Origin {
    std::string scheme;  // lower case, without "://"
    std::string host;    // lower case
    std::string port;    // the scheme's default port when the address names none
    bool credentials = false;
};

// The scheme and authority of an absolute address; nullopt for anything else.
std::optional<Origin> OriginOf(const std::string& url) {
    const auto separator = url.find("://");
    if (separator == std::string::npos || separator == 0) return std::nullopt;
    Origin origin;
    origin.scheme = LowerCase(url.substr(0, separator));
    const auto start = separator + 3;
    const auto end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        origin.credentials = true;
        authority.erase(0, at + 1);
    }
    const auto colon = authority.rfind(':');
    const auto bracket = authority.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        origin.host = LowerCase(authority.substr(0, colon));
        origin.port = authority.substr(colon + 1);
    } else {
        origin.host = LowerCase(authority);
    }
    if (origin.port.empty()) origin.port = origin.scheme == "https" ? "443" : "80";
    if (origin.host.empty()) return std::nullopt;
    return origin;
}

// "scheme://authority" of an absolute address, as it is written there.
std::string Prefix(const std::string& url) {
    const auto separator = url.find("://");
    if (separator == std::string::npos) return {};
    const auto end = url.find_first_of("/?#", separator + 3);
    return end == std::string::npos ? url : url.substr(0, end);
}

}  // namespace

bool IsRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string ResolveLocation(const std::string& url, const std::string& location) {
    const std::string target = Trim(location);
    const auto colon = target.find(':');
    const auto slash = target.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash))
        return target;  // absolute, with a scheme of its own
    if (target.starts_with("//")) return url.substr(0, url.find("://") + 1) + target;
    const std::string prefix = Prefix(url);
    if (target.starts_with("/")) return prefix + target;
    // Relative to the folder of url's path.
    std::string path = url.substr(prefix.size());
    path = path.substr(0, path.find_first_of("?#"));
    path = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (path.empty()) path = "/";
    return prefix + path + target;
}

std::optional<std::string> RedirectToFollow(const std::string& url, const std::string& location,
                                            int hops) {
    if (hops >= kMaxRedirects || Trim(location).empty()) return std::nullopt;
    const std::string target = ResolveLocation(url, location);
    const auto from = OriginOf(url);
    const auto to = OriginOf(target);
    // The same server only: another host, port or scheme (a step down from HTTPS above all)
    // is not the server the settings name; credentials in the address are never taken.
    if (!from || !to || to->credentials || from->scheme != to->scheme || from->host != to->host ||
        from->port != to->port)
        return std::nullopt;
    return target;
}

TransferError RedirectNotFollowed(const std::string& statusLine, const std::string& url,
                                  const std::string& location, int hops) {
    const std::string target =
        Trim(location).empty() ? "(brak adresu)" : ResolveLocation(url, location);
    std::string message = statusLine + ", Location: " + target;
    if (hops >= kMaxRedirects) message += " (po " + std::to_string(hops) + " przekierowaniach)";
    return TransferError(TransferErrorClass::Other, message);
}

std::string DecodeReplyText(const std::string& body, const std::string& contentType,
                            platform::ICodePage& codePage) {
    // A UTF-8 byte-order mark names the text's encoding and is never part of the text,
    // whatever the header says (or does not say).
    static const std::string kUtf8Mark = "\xEF\xBB\xBF";
    if (body.starts_with(kUtf8Mark) && IsValidUtf8(body.substr(kUtf8Mark.size())))
        return body.substr(kUtf8Mark.size());
    // Servers label text by their own defaults ("charset=utf-8" for every .txt), not by what
    // the file holds: a label counts only when the bytes are valid in it.
    const std::string charset = CharsetOf(contentType);
    if (!charset.empty()) {
        const std::string name = LowerCase(Trim(charset));
        if (name == "utf-8" || name == "utf8") {
            if (IsValidUtf8(body)) return body;
        } else if (auto text = codePage.FromCharset(body, charset)) {
            return *text;
        }
    }
    // No character set named, one the code page does not know, or one the bytes are not
    // valid in: the system's ANSI code page, in which the server's files are written.
    return codePage.FromAnsi(body);
}

std::string EncodeHttpUrl(const std::string& url) {
    // Everything printable but the characters that may never stand in an address.
    return PercentEncode(url, "!#$%&'()*+,/:;=?@[]");
}

namespace {

// The whole file into sink, announced as such before its first byte.
DataSink AnnouncingWholeFile(const ReplyStartHandler& start, const DataSink& sink,
                             bool& announced) {
    return [&start, &sink, &announced](const char* data, std::size_t size) {
        if (!announced) {
            announced = true;
            if (start) start(ReplyStart{});
        }
        sink(data, size);
    };
}

}  // namespace

void IHttpClient::GetFromToSink(const std::string& url, const ResumeFrom& /*resume*/,
                                const ReplyStartHandler& start, const DataSink& sink) {
    bool announced = false;
    GetToSink(url, AnnouncingWholeFile(start, sink, announced));
}

void IHttpClient::GetEach(const std::vector<BatchGet>& gets, std::size_t /*parallel*/,
                          const BatchFinished& finished) {
    for (std::size_t i = 0; i < gets.size(); ++i) {
        std::optional<TransferError> error;
        try {
            if (gets[i].start)
                GetFromToSink(gets[i].url, ResumeFrom{}, gets[i].start, gets[i].sink);
            else
                GetToSink(gets[i].url, gets[i].sink);
        } catch (const TransferError& e) {
            error = e;
        } catch (const std::exception& e) {
            error = TransferError(TransferErrorClass::Other, e.what());
        }
        finished(i, error ? &*error : nullptr);
    }
}

void IFtpClient::GetFromToSink(const std::string& remotePath, const ResumeFrom& /*resume*/,
                               const ReplyStartHandler& start, const DataSink& sink) {
    bool announced = false;
    GetToSink(remotePath, AnnouncingWholeFile(start, sink, announced));
}

DataSink PassWithin(DataSink sink, std::uint64_t maxBytes) {
    return [sink = std::move(sink), maxBytes, passed = std::uint64_t{0}](const char* data,
                                                                         std::size_t size) mutable {
        if (size > maxBytes - passed)
            throw std::length_error("Odpowiedź serwera przekracza " + std::to_string(maxBytes) +
                                    " bajtów");
        passed += size;
        sink(data, size);
    };
}

DataSink AppendWithin(std::string& body, std::size_t maxBytes) {
    return PassWithin([&body](const char* data, std::size_t size) { body.append(data, size); },
                      maxBytes);
}

}  // namespace vantorell
