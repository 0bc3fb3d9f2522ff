// `modules`, `release` and `keygen`: the files of the server's "Vantorell" folder and the key
// that signs the updater's own package.
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <regex>
#include <set>

#include "app/Text.h"
#include "tools/publish/PublishCommands.h"
#include "tools/publish/PublishSupport.h"
#include "tools/publish/ZipWriter.h"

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
struct FreeDigest {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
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

Key ReadPrivateKey(const std::string& path) {
    std::string pem = ReadFileBytes(path);
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) throw PublishError(path + " holds no private key: " + OpenSslError());
    if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        throw PublishError(path + " is not an Ed25519 private key");
    return key;
}

std::string SignEd25519(EVP_PKEY* key, const std::string& bytes) {
    std::unique_ptr<EVP_MD_CTX, FreeDigest> context(EVP_MD_CTX_new());
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
        length != signature.size())
        throw PublishError("cannot sign the program: " + OpenSslError());
    return signature;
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
    if (!std::regex_match(options.version, std::regex("[0-9]+(\\.[0-9]+)?")))
        throw PublishError("--version \"" + options.version + "\" is not a version like 1.91");
    struct stat info {};
    if (::stat(options.program.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw PublishError("program file " + options.program + " is not an existing file");
    std::string program = ReadFileBytes(options.program);
    Key key = ReadPrivateKey(options.key);
    std::string signature = SignEd25519(key.get(), program);
    fs::path folder = UpdaterFolder(options.server);

    StagingFile package(folder / "Vantorell.zip"), versionFile(folder / "Update.ver");
    {
        // The copy must stay runnable after extraction: x wherever the file is readable.
        mode_t mode = info.st_mode & 0777;
        mode |= (mode & 0444) >> 2;
        ZipWriter zip(package.Path().string());
        zip.AddBytes(kCopyName, std::move(program), info.st_mtime, mode);
        zip.AddBytes(std::string(kCopyName) + ".sig", signature, std::time(nullptr), 0644);
        zip.Close();
    }
    std::uintmax_t size = fs::file_size(package.Path());
    WriteFileBytes(versionFile.Path(), options.version + "\r\n" + std::to_string(size) +
                                           (options.logAll ? " LOG=ALL" : "") + "\r\n");
    // The package first: an updater that sees the new version must find the new package.
    package.Commit();
    versionFile.Commit();
    std::printf("%s: version %s, package of %ju bytes\n", folder.c_str(), options.version.c_str(),
                size);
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
