/*
 * Moves the settings between an IniFile and the Settings struct. LoadSettingsFile turns any load
 * failure into an empty document, so ReadSettings fills every field from its defaults. SaveToINI
 * loads the file again itself and lets a read failure propagate, then edits only the keys it
 * writes and saves the whole document. Secrets go through the data-protection service: ReadSecret
 * accepts both wrapped and plain stored values, and WriteSecret wraps any value that is not empty.
 */
#include "settings/SettingsFile.h"

#include <algorithm>
#include <stdexcept>

#include "base/Paths.h"
#include "base/Text.h"

namespace vantorell {

namespace {

// A wrapped value is unwrapped; a plain one (files of earlier versions) is taken as it stands.
std::string ReadSecret(platform::IDataProtection& protection, const IniFile& ini,
                       const std::string& section, const std::string& key) {
    std::string stored = ini.ReadString(section, key, "");
    if (!protection.IsWrapped(stored)) return stored;
    // An unwrap that gives no value reads as empty, rather than passing the stored text on.
    return protection.Unwrap(stored).value_or("");
}

void WriteSecret(platform::IDataProtection& protection, IniFile& ini, const std::string& section,
                 const std::string& key, const std::string& plain) {
    // An empty secret has nothing to protect and stays an empty value.
    ini.WriteString(section, key, plain.empty() ? plain : protection.Wrap(plain));
}

}  // namespace

IniFile LoadSettingsFile(const platform::Services& sys, const std::string& fileName) {
    try {
        // Load throws when the file exists but cannot be read; catching here lets start-up carry
        // on with every Read* returning its default.
        return IniFile::Load(*sys.fs, fileName, *sys.codePage);
    } catch (const std::exception&) {
        return IniFile();
    }
}

void ReadSettings(Settings& s, const IniFile& ini, platform::IDataProtection& protection) {
    s.Logging = LowerCase(ini.ReadString("Main", "Logging", "yes"));
    s.DeleteFiles = LowerCase(ini.ReadString("Main", "DeleteFiles", "yes"));

    s.ProxyUseServer = ini.ReadBool("Proxy", "UseServer", false);
    s.ProxyAddress = ini.ReadString("Proxy", "Adres", "");
    s.ProxyPort = ini.ReadString("Proxy", "Port", "");
    s.ProxyAuth = ini.ReadBool("Proxy", "Autoryzacja", false);
    s.ProxyUser = ini.ReadString("Proxy", "Nazwa", "");
    s.ProxyPassword = ReadSecret(protection, ini, "Proxy", "Haslo");

    s.IniVer = ini.ReadInteger("Main", "IniVer", 1);
    // The stored count is clamped into 1..16, so 40 reads as 16 and 0 or -3 as 1; a missing or
    // non-numeric value gives the struct's 8 before clamping.
    s.ParallelDownloads = std::clamp(
        ini.ReadInteger("Main", "ParallelDownloads", Settings{}.ParallelDownloads), 1, 16);
    s.UpdateProtocol = UpperCase(ini.ReadString("Main", "UpdateProtocol", "HTTP"));
    s.UpdateLogProtocol = UpperCase(ini.ReadString("Main", "UpdateLogProtocol", ""));
    // A missing log protocol follows the update protocol: UpdateProtocol "ftp" gives "FTP" for
    // both.
    if (s.UpdateLogProtocol.empty()) s.UpdateLogProtocol = s.UpdateProtocol;
    s.UpdateServer = ini.ReadInteger("Main", "UpdateServer", 1);
    s.UpdateServerPassive = ini.ReadBool("Main", "UpdateServerPassive", true);
    // Custom server fields are read only for server 3; for any other server they keep what the
    // Settings object already held.
    if (s.UpdateServer == 3) {
        s.UpdateServerHTTP = ini.ReadString("Main", "UpdateServerHTTP", "");
        s.UpdateServerFTP = ini.ReadString("Main", "UpdateServerFTP", "");
        s.UpdateServerFTPUser = ini.ReadString("Main", "UpdateServerFTPUser", "");
        s.UpdateServerFTPPass = ReadSecret(protection, ini, "Main", "UpdateServerFTPPass");
    }
    s.Server1FTPUser = ini.ReadString("Main", "Server1FTPUser", "");
    s.Server1FTPPass = ReadSecret(protection, ini, "Main", "Server1FTPPass");
}

void SaveToINI(const Settings& s, const ModuleList& modules, const platform::Services& sys,
               const std::string& fileName) {
    // Unlike LoadSettingsFile this load is unguarded, so an unreadable file throws before anything
    // is written.
    IniFile ini = IniFile::Load(*sys.fs, fileName, *sys.codePage);
    ini.WriteInteger("Main", "IniVer", 2);

    const int count = modules.Count();
    // All module sections are erased before any is written, so keys from an earlier save vanish,
    // and WriteString then appends sections 0 to count-1 in index order.
    for (int i = 0; i < count; ++i) ini.EraseSection(std::to_string(i));
    for (int i = 0; i < count; ++i) {
        const std::string section = std::to_string(i);
        ini.WriteString(section, "ID", modules.NameAt(i));
        // Any nonzero ActSuccess is stored as 1; for example, 2 gives 1.
        ini.WriteInteger(section, "Actualization", modules.At(i).ActSuccess != 0 ? 1 : 0);
        // Folders are written as the system writes them; reading takes either form.
        ini.WriteString(section, "ProgramDirectory",
                        NativeSeparators(*sys.fs, modules.At(i).ProgramDirectory));
    }

    // Logging, UpdateLogProtocol and ParallelDownloads are not written, so their lines keep what
    // the file held.
    ini.WriteString("Main", "DeleteFiles", s.DeleteFiles);
    ini.WriteString("Main", "UpdateProtocol", s.UpdateProtocol);
    ini.WriteInteger("Main", "UpdateServer", s.UpdateServer);
    // With server 1 or 2, custom server keys already in the file stay as they were.
    if (s.UpdateServer == 3) {
        ini.WriteString("Main", "UpdateServerFTP", s.UpdateServerFTP);
        ini.WriteString("Main", "UpdateServerHTTP", s.UpdateServerHTTP);
        ini.WriteString("Main", "UpdateServerFTPUser", s.UpdateServerFTPUser);
        WriteSecret(*sys.protection, ini, "Main", "UpdateServerFTPPass", s.UpdateServerFTPPass);
    }

    ini.WriteBool("Proxy", "UseServer", s.ProxyUseServer);
    ini.WriteString("Proxy", "Adres", s.ProxyAddress);
    ini.WriteString("Proxy", "Port", s.ProxyPort);
    ini.WriteBool("Proxy", "Autoryzacja", s.ProxyAuth);
    ini.WriteString("Proxy", "Nazwa", s.ProxyUser);
    WriteSecret(*sys.protection, ini, "Proxy", "Haslo", s.ProxyPassword);

    ini.Save(*sys.fs, fileName, *sys.codePage);
}

}  // namespace vantorell
