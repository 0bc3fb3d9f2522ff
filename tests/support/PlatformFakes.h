// Platform doubles for the run tests: a fixed clock, the computer's facts, an environment with
// a chosen program file, a process table, the
// code-signature check and an archive reader that unpacks a scripted list of entries.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "base/VersionInfo.h"
#include "platform/Platform.h"
#include "tests/support/FileChecks.h"
#include "tests/support/ScratchFolder.h"

namespace vantorell::test {

// The core separates folders with "\" or "/"; the doubles keep and compare native paths.
inline std::string Native(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

class FixedClock : public platform::IClock {
public:
    platform::LocalTime now{2024, 3, 5, 14, 7, 9};
    platform::LocalTime Now() override { return now; }
};

class FakeHost : public platform::IHostInfo {
public:
    std::string computer = "KOMP-01", user = "jan", ip = "192.168.1.10";
    bool userFails = false;
    std::string ComputerName() override { return computer; }
    std::string UserName() override {
        if (userFails) throw std::runtime_error("no user");
        return user;
    }
    std::string IPv4Address() override { return ip; }
};

// The running program is programFile, in the form the test's file system takes ("/" or "\\"),
// and its folder what comes before the last separator; unset variables read as empty.
class FakeEnvironment : public platform::IEnvironment {
public:
    std::string programFile;
    std::map<std::string, std::string> variables;
    std::string GetVariable(const std::string& name) override {
        auto it = variables.find(name);
        return it == variables.end() ? std::string() : it->second;
    }
    std::string ProgramFile() override { return programFile; }
    std::string ProgramFolder() override {
        return programFile.substr(0, programFile.find_last_of("/\\") + 1);
    }
};

// Records what is ended and started; a file is in use when its native path is in inUse.
class FakeProcesses : public platform::IProcesses {
public:
    std::vector<std::string> killed;
    std::vector<std::string> started;
    std::set<std::string> inUse;
    bool startSucceeds = true;
    bool killThrows = false;
    bool KillByName(const std::string& name) override {
        if (killThrows) throw std::runtime_error("no process table");
        killed.push_back(name);
        return true;
    }
    bool IsFileInUse(const std::string& path) override { return inUse.count(Native(path)) > 0; }
    bool StartCommandFile(const std::string& path) override {
        started.push_back(Native(path));
        return startSucceeds;
    }
};

// Trusts a file whose contents are one of trusted and that has its detached signature "x.sig"
// beside it, holding signatureText.
// A new program file that FakeSignature trusts, carrying the version 1.95.
inline const std::string kSignedNewProgram =
    std::string("new program, signed " VANTORELL_VERSION_MARKER "1.95") + '\0';

class FakeSignature : public platform::ICodeSignature {
public:
    std::set<std::string> trusted = {kSignedNewProgram};
    std::string signatureText = "signature";
    std::vector<std::string> checked;
    bool IsTrusted(const std::string& path) override {
        checked.push_back(Native(path));
        const std::string file = Native(path);
        return trusted.count(ReadFile(file)) > 0 && Exists(file + ".sig") &&
               ReadFile(file + ".sig") == signatureText;
    }
    std::string DetachedSignatureFile(const std::string& path) override { return path + ".sig"; }
};

// Unpacks a scripted list of entries, but only from the bytes the server sent, and refuses
// (writing nothing) an entry that would leave the folder, as the real reader does.
class FakeArchive : public platform::IArchive {
public:
    std::string packageBytes;
    std::vector<std::pair<std::string, std::string>> entries;  // name ("/"), contents
    int calls = 0;
    platform::ExtractResult ExtractAll(const std::string& archive, const std::string& folder,
                                       std::vector<std::string>* extracted,
                                       const platform::ExtractLimits& /*limits*/) override {
        ++calls;
        if (ReadFile(Native(archive)) != packageBytes) return platform::ExtractResult::CannotOpen;
        for (const auto& [name, data] : entries)
            if (LeavesFolder(name)) return platform::ExtractResult::UnsafeEntry;
        for (const auto& [name, data] : entries) {
            WriteFile(Native(folder) + name, data);
            if (extracted) extracted->push_back(name);
        }
        return platform::ExtractResult::Ok;
    }
};

}  // namespace vantorell::test
