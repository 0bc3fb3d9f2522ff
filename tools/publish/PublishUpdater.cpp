// `modules`, `release` and `keygen`: the files of the server's "Vantorell" folder and the key
// that signs the updater's own package.
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <set>

#include "app/Startup.h"
#include "base/Text.h"
#include "base/VersionInfo.h"
#include "platform/posix/Ed25519Signature.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/VersionMarker.h"
#include "platform/posix/ZipArchive.h"
#include "platform/posix/publish/Ed25519Signer.h"
#include "platform/posix/publish/ZipWriter.h"
#include "tools/publish/PublishCommands.h"
#include "tools/publish/PublishSupport.h"

namespace vantorell::publish {
namespace {

constexpr const char* kUpdaterFolder = "Vantorell";
constexpr const char* kCopyName = "_Vantorell.exe";

struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeBio {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Bio = std::unique_ptr<BIO, FreeBio>;

std::string OpenSslError() {
    unsigned long code = ERR_get_error();
    if (code == 0) return "unknown OpenSSL error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

fs::path UpdaterFolder(const std::string& server) {
    RequireFolder(server, "server root");
    fs::path folder = fs::path(server) / kUpdaterFolder;
    std::error_code error;
    fs::create_directory(folder, error);
    RequireFolder(folder, "updater folder");
    return folder;
}

std::string Pem(EVP_PKEY* key, bool privateKey) {
    Bio bio(BIO_new(BIO_s_mem()));
    bool ok = bio && (privateKey ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0,
                                                            nullptr, nullptr)
                                 : PEM_write_bio_PUBKEY(bio.get(), key)) == 1;
    BUF_MEM* memory = nullptr;
    if (!ok || BIO_get_mem_ptr(bio.get(), &memory) != 1 || memory == nullptr)
        throw PublishError("cannot write the key: " + OpenSslError());
    return std::string(memory->data, memory->length);
}

// The texts of the version markers in a Linux program file, each once.
std::vector<std::string> MarkedVersions(const std::string& bytes) {
    const std::string prefix = VANTORELL_VERSION_MARKER;
    std::vector<std::string> found;
    for (auto at = bytes.find(prefix); at != std::string::npos; at = bytes.find(prefix, at + 1)) {
        auto start = at + prefix.size(), end = bytes.find('\0', start);
        if (end == std::string::npos || end == start || end - start > 32) continue;
        std::string text = bytes.substr(start, end - start);
        if (std::find(found.begin(), found.end(), text) == found.end()) found.push_back(text);
    }
    return found;
}

// The version the program file carries: a Windows program's "ProductVersion", a Linux
// program's built-in marker; empty when it carries none.
std::string CarriedVersion(const std::string& program, const std::string& bytes) {
    if (bytes.starts_with("MZ")) {
        platform::posix::PosixFileSystem files;
        return GetVersionInfoString(files, program, "ProductVersion");
    }
    auto versions = MarkedVersions(bytes);
    if (versions.size() > 1)
        throw PublishError("program file " + program + " carries more than one version (" +
                           versions[0] + ", " + versions[1] + ")");
    return versions.empty() ? "" : versions[0];
}

// A version as both readings of the updater take it: its own version and the published one.
bool IsVersionText(const std::string& text) {
    return std::regex_match(text, std::regex("[0-9]{1,9}(\\.[0-9]{1,6})?"));
}

// The version to announce. An updater takes a published version other than its own for a newer
// or an older program: a release announcing more than the package's program carries makes every
// installation fetch the package on every start.
std::string ReleaseVersion(const ReleaseOptions& options, const std::string& bytes) {
    std::string carried = CarriedVersion(options.program, bytes);
    if (carried.empty())
        throw PublishError("program file " + options.program + " carries no version: build it " +
                           "from this source (VANTORELL_VERSION) or give a Windows program a " +
                           "ProductVersion");
    if (!IsVersionText(carried))
        throw PublishError("program file " + options.program + " carries the version \"" + carried +
                           "\", which the updater does not read as a version like 1.91");
    if (!options.version) return carried;
    if (ProgramVersionNumber(*options.version) != ProgramVersionNumber(carried))
        throw PublishError("--version " + *options.version + " differs from the version " +
                           carried + " that " + options.program + " carries; leave --version " +
                           "out or build the program with VANTORELL_VERSION=" + *options.version);
    return *options.version;
}

}  // namespace

void PublishModuleLists(const std::string& server, const std::vector<ModuleListEntry>& modules) {
    if (modules.empty()) throw PublishError("no --module given");
    std::vector<std::string> http, ftp;
    std::set<std::string> names;
    for (const auto& module : modules) {
        if (module.name.empty()) throw PublishError("a module name is empty");
        CheckLineText("module name", module.name, true);
        CheckServerFolder(module.folder);
        // The program file is the last field, so it may hold ";".
        CheckLineText("program file", module.exePath, false);
        // The updater looks modules up without regard to case: a second one would overwrite
        // the first one's paths.
        if (!names.insert(UpperCase(module.name)).second)
            throw PublishError("module \"" + module.name + "\" is given twice");
        // The updater stops for good on a listed module without an index.
        fs::path index = fs::path(server) / module.folder / "index.kbx";
        if (std::error_code error; !fs::is_regular_file(index, error))
            throw PublishError("module \"" + module.name + "\" has no index " + index.string() +
                               "; publish the module first");
        http.push_back(module.name + ";/" + module.folder + "/index.kbx;/" + module.folder + "/;" +
                       module.exePath);
        ftp.push_back(module.name + ";" + module.folder + "/index.kbx;" + module.folder + "/;" +
                      module.exePath);
    }
    fs::path folder = UpdaterFolder(server);
    StagingFile httpList(folder / "ModulesList.txt"), ftpList(folder / "ModulesList.kbm");
    WriteFileBytes(httpList.Path(), AnsiLines(http));
    WriteFileBytes(ftpList.Path(), AnsiLines(ftp));
    httpList.Commit();
    ftpList.Commit();
    std::printf("%s: %zu modules\n", folder.c_str(), modules.size());
}

void PublishRelease(const ReleaseOptions& options) {
    // The updater reads the version as a number with "." as the decimal point.
    if (options.version && !IsVersionText(*options.version))
        throw PublishError("--version \"" + *options.version + "\" is not a version like 1.91");
    struct stat info {};
    if (::stat(options.program.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw PublishError("program file " + options.program + " is not an existing file");
    std::string bytes = ReadFileBytes(options.program);
    std::string version = ReleaseVersion(options, bytes);
    fs::path folder = UpdaterFolder(options.server);

    // The package is made from one copy of the program, so the signature covers exactly the
    // bytes packed even if the program file changes meanwhile; the copy is made runnable (x
    // wherever it is readable), since the archive keeps its mode.
    StagingFolder scratch(folder / "Vantorell.zip");
    fs::path copy = scratch.Path() / kCopyName, signature = copy.string() + ".sig";
    WriteFileBytes(copy, bytes);
    mode_t mode = info.st_mode & 0777;
    fs::permissions(copy, static_cast<fs::perms>(mode | ((mode & 0444) >> 2)));
    auto signatureBytes = platform::posix::SignFileEd25519(options.key, copy.string());
    if (!signatureBytes)
        throw PublishError("cannot sign with " + options.key +
                           ": it is not a readable Ed25519 private key (PEM)");
    WriteFileBytes(signature, std::string(signatureBytes->begin(), signatureBytes->end()));

    StagingFile package(folder / "Vantorell.zip"), versionFile(folder / "Update.ver");
    if (!platform::posix::CreateZip(
            package.Path().string(),
            {{kCopyName, copy.string()}, {std::string(kCopyName) + ".sig", signature.string()}}))
        throw PublishError("cannot write the package " + package.Path().string());
    // The updater trusts nothing of the package before this signature over all its bytes.
    StagingFile packageSignature(folder / "Vantorell.zip.sig");
    auto packageSignatureBytes =
        platform::posix::SignFileEd25519(options.key, package.Path().string());
    if (!packageSignatureBytes) throw PublishError("cannot sign the package with " + options.key);
    WriteFileBytes(packageSignature.Path(),
                   std::string(packageSignatureBytes->begin(), packageSignatureBytes->end()));
    std::uintmax_t size = fs::file_size(package.Path());
    WriteFileBytes(versionFile.Path(), version + "\r\n" + std::to_string(size) +
                                           (options.logAll ? " LOG=ALL" : "") + "\r\n");
    // The package first: an updater that sees the new version must find the new package.
    package.Commit();
    packageSignature.Commit();
    versionFile.Commit();
    std::printf("%s: version %s, package of %ju bytes\n", folder.c_str(), version.c_str(), size);
}

void GenerateSigningKey(const std::string& folderText) {
    fs::path folder = folderText;
    fs::path privatePath = folder / "signing.pem", publicPath = folder / "signing.pub.pem";
    std::error_code error;
    fs::create_directories(folder, error);
    RequireFolder(folder, "key folder");
    // Programs already out trust the old public key; losing its private half would leave them
    // without updates of the updater.
    for (const auto& path : {privatePath, publicPath}) {
        if (fs::exists(fs::symlink_status(path, error)))
            throw PublishError(path.string() + " already exists; it is not replaced");
    }
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) throw PublishError("cannot generate a key: " + OpenSslError());
    StagingFile privateFile(privatePath), publicFile(publicPath);
    WriteFileBytes(privateFile.Path(), Pem(key.get(), true));
    WriteFileBytes(publicFile.Path(), Pem(key.get(), false));
    privateFile.Commit(0600);
    publicFile.Commit();
    std::printf(
        "private key: %s (keep it secret)\npublic key:  %s (cmake -DVANTORELL_SIGNING_KEY=%s)\n",
        privatePath.c_str(), publicPath.c_str(), fs::absolute(publicPath).c_str());
}

}  // namespace vantorell::publish
