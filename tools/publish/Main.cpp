// vantorell-publish: makes the files of the update server that the updater reads.
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Text.h"
#include "tools/publish/PublishCommands.h"
#include "tools/publish/PublishSupport.h"
#include "transfer/Server.h"

namespace vantorell::publish {
namespace {

// Printed on stdout for --help, and on stderr with no command or after a UsageError.
constexpr const char* kUsage = R"(Usage:
  vantorell-publish module --product DIR --server ROOT --folder NAME --title TEXT --version TEXT
                    [--number N] [--date yyyy-mm-dd] [--pack-over BYTES] [--pack GLOB]...
                    [--previous FILE] [--skip-empty] [--key PRIVATE.pem]
      Publishes the files below DIR as the module in ROOT/NAME: each file under its server
      name (packed ones as a ZIP archive + ".zip"), ROOT/NAME/index.kbx (header
      "TEXT;TEXT;N;date;", N defaults to 1 and the date to today), ROOT/NAME/index.kbx-del
      (every file that an earlier publication had and DIR lacks: the previous obsolete-file
      list and the previous index, ROOT/NAME/index.kbx or --previous FILE, with the FILE-del
      beside it) and ROOT/NAME/index.kbx-sha256 (the content of each file published); with
      --key, the record's Ed25519 signature ROOT/NAME/index.kbx-sha256.sig by the key that
      signs the updater, against which the program checks every file before it installs it.
      A file whose content differs from the previous publication's (FILE-sha256) although its
      date is not newer is published two minutes after the previous date and named on the
      output; a file whose content did not change keeps the previous date.
      A file is packed when it is larger than --pack-over BYTES or its bare name matches a
      --pack GLOB (shell pattern; repeatable). Empty files are refused, since the updater
      cannot install them; --skip-empty leaves them out (installations keep their copies).
      ROOT/NAME is replaced as a whole.

  vantorell-publish modules --server ROOT --module NAME=FOLDER[:EXEPATH]...
      Writes ROOT/Vantorell/ModulesList.txt (HTTP) and ROOT/Vantorell/ModulesList.kbm (FTP),
      one line per --module in the given order; the first is the main product. EXEPATH is the
      module's program file relative to its folder. Each FOLDER must already hold a module.

  vantorell-publish release --server ROOT --program FILE --key PRIVATE.pem [--version X.YY]
                    [--log-all]
      Writes ROOT/Vantorell/Vantorell.zip (FILE as "_Vantorell.exe" with its Ed25519
      signature "_Vantorell.exe.sig"), the package's own signature
      ROOT/Vantorell/Vantorell.zip.sig and ROOT/Vantorell/Update.ver (the version, the
      package size and, with --log-all, "LOG=ALL"). The version is the one FILE carries (built
      in as VANTORELL_VERSION, or a Windows program's ProductVersion); a --version that differs
      from it is refused, since the program would not take the package for its own version.

  vantorell-publish keygen --out DIR
      Writes a new signing key: DIR/signing.pem (private, mode 0600) and DIR/signing.pub.pem
      (build it into the program: cmake -DVANTORELL_SIGNING_KEY=DIR/signing.pub.pem).

  vantorell-publish scramble TEXT
      Prints the stored (scrambled) form of an FTP account name or password for the settings
      file.

  vantorell-publish --help
      Shows this text.

Every output is written beside its target and moved into place only when complete. Exit
status: 0 done, 1 failed, 2 bad command line.
)";

// The options of one command: single ones may appear once, repeated ones any number of times,
// flags take no value. "--name value" and "--name=value" are both accepted.
class Options {
public:
    // Starts at argv[2] because argv[1] is the command name. Each argument must begin with "--". A
    // value comes either after '=' in the same argument or from the next argument.
    Options(std::vector<std::string> single, std::vector<std::string> repeated,
            std::vector<std::string> flags, int argc, char** argv) {
        for (int i = 2; i < argc; ++i) {
            std::string arg = argv[i];
            if (!arg.starts_with("--")) throw UsageError("unexpected argument \"" + arg + "\"");
            std::optional<std::string> value;
            // "--number=3" is split into the name "number" and the value "3"; only the first '='
            // splits, so later ones stay in the value.
            if (auto equals = arg.find('='); equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg.erase(equals);
            }
            std::string name = arg.substr(2);
            // Flags are matched before value options, and a flag given twice is simply set again.
            if (Contains(flags, name)) {
                if (value) throw UsageError("option " + arg + " takes no value");
                flags_[name] = true;
                continue;
            }
            bool isSingle = Contains(single, name);
            if (!isSingle && !Contains(repeated, name)) throw UsageError("unknown option " + arg);
            if (!value) {
                if (i + 1 >= argc) throw UsageError("option " + arg + " needs a value");
                // The next argument is taken as the value even when it begins with "--": "--title
                // --x" gives the title "--x".
                value = argv[++i];
            }
            auto& values = values_[name];
            // A single option given a second time is refused, while a repeated one keeps every
            // value in the order given.
            if (isSingle && !values.empty()) throw UsageError("option " + arg + " given twice");
            values.push_back(*value);
        }
    }

    std::string Required(const std::string& name) const {
        auto value = Optional(name);
        if (!value) throw UsageError("option --" + name + " is required");
        return *value;
    }
    // Returns the first value given; for single options this is the only value.
    std::optional<std::string> Optional(const std::string& name) const {
        auto it = values_.find(name);
        if (it == values_.end()) return std::nullopt;
        return it->second.front();
    }
    // Returns an empty list when the option never appeared.
    std::vector<std::string> All(const std::string& name) const {
        auto it = values_.find(name);
        return it == values_.end() ? std::vector<std::string>{} : it->second;
    }
    // True only when the flag appeared on the command line.
    bool Flag(const std::string& name) const { return flags_.contains(name); }

private:
    static bool Contains(const std::vector<std::string>& names, const std::string& name) {
        for (const auto& n : names)
            if (n == name) return true;
        return false;
    }
    // Maps each option name to its values in command-line order; a name is present only if it was
    // given.
    std::map<std::string, std::vector<std::string>> values_;
    std::map<std::string, bool> flags_;
};

// Fills ModuleOptions from the command line and publishes the module. The --number option defaults
// to "1". The --date option, when absent, is passed on as empty.
void RunModule(int argc, char** argv) {
    Options options({"product", "server", "folder", "title", "version", "number", "date",
                     "pack-over", "previous", "key"},
                    {"pack"}, {"skip-empty"}, argc, argv);
    ModuleOptions module;
    module.product = options.Required("product");
    module.server = options.Required("server");
    module.folder = options.Required("folder");
    module.title = options.Required("title");
    module.version = options.Required("version");
    module.number = options.Optional("number").value_or("1");
    module.date = options.Optional("date");
    if (auto packOver = options.Optional("pack-over")) {
        long long bytes = 0;
        // Refuses text that ToInt64 rejects and any negative count.
        if (!ToInt64(*packOver, bytes) || bytes < 0)
            throw UsageError("--pack-over \"" + *packOver + "\" is not a byte count");
        module.packOver = static_cast<std::uint64_t>(bytes);
    }
    module.packGlobs = options.All("pack");
    module.previousIndex = options.Optional("previous");
    module.skipEmpty = options.Flag("skip-empty");
    module.key = options.Optional("key");
    PublishModule(module);
}

// Each --module is split at its first '=' into a name and a rest, and the rest is split at its
// first ':' into folder and EXEPATH. For example, "Tools=Extra:bin/t.exe" gives the name Tools,
// the folder Extra and the EXEPATH bin/t.exe. Without a ':', the whole rest is the folder and
// exePath keeps its default.
void RunModules(int argc, char** argv) {
    Options options({"server"}, {"module"}, {}, argc, argv);
    std::string server = options.Required("server");
    std::vector<ModuleListEntry> modules;
    for (const auto& text : options.All("module")) {
        auto equals = text.find('=');
        if (equals == std::string::npos)
            throw UsageError("--module \"" + text + "\" is not NAME=FOLDER[:EXEPATH]");
        ModuleListEntry entry;
        entry.name = text.substr(0, equals);
        std::string rest = text.substr(equals + 1);
        auto colon = rest.find(':');
        entry.folder = rest.substr(0, colon);
        if (colon != std::string::npos) entry.exePath = rest.substr(colon + 1);
        modules.push_back(entry);
    }
    // Checked here because a repeated option has no Required check.
    if (modules.empty()) throw UsageError("option --module is required");
    PublishModuleLists(server, modules);
}

// Here --key is required, while --version is optional and only passed on.
void RunRelease(int argc, char** argv) {
    Options options({"server", "program", "version", "key"}, {}, {"log-all"}, argc, argv);
    ReleaseOptions release;
    release.server = options.Required("server");
    release.program = options.Required("program");
    release.version = options.Optional("version");
    release.key = options.Required("key");
    release.logAll = options.Flag("log-all");
    PublishRelease(release);
}

void RunKeygen(int argc, char** argv) {
    Options options({"out"}, {}, {}, argc, argv);
    GenerateSigningKey(options.Required("out"));
}

// Only argv[2] is read, and Options parsing is skipped, so a TEXT that begins with "--" is taken
// as it is.
void RunScramble(int argc, char** argv) {
    if (argc != 3) throw UsageError("scramble takes exactly one TEXT");
    std::printf("%s\n", UnscrambleCredential(argv[2]).c_str());
}

// Every argument is scanned, option values included: "--title -h" counts as a request for help.
bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

int Run(int argc, char** argv) {
    // "scramble --help" would be a credential; everywhere else --help shows the usage.
    bool scramble = argc >= 2 && std::strcmp(argv[1], "scramble") == 0;
    // With no command at all, the usage goes to stderr with exit status 2. An explicit --help or
    // -h prints it to stdout with exit status 0.
    if (argc < 2 || (!scramble && WantsHelp(argc, argv))) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    // Maps each command name to its runner; any other name is a usage error.
    const std::map<std::string, void (*)(int, char**)> commands{
        {"module", RunModule}, {"modules", RunModules},   {"release", RunRelease},
        {"keygen", RunKeygen}, {"scramble", RunScramble},
    };
    // A UsageError prints the message and the usage and exits with 2. Any other std::exception
    // prints only its message and exits with 1.
    try {
        auto command = commands.find(argv[1]);
        if (command == commands.end())
            throw UsageError("unknown command \"" + std::string(argv[1]) + "\"");
        command->second(argc, argv);
        return 0;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "vantorell-publish: %s\n\n%s", error.what(), kUsage);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantorell-publish: %s\n", error.what());
        return 1;
    }
}

}  // namespace
}  // namespace vantorell::publish

int main(int argc, char** argv) {
    return vantorell::publish::Run(argc, argv);
}
