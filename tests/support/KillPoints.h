// A real process ended with SIGKILL at a chosen moment: the work runs in a forked child over
// the Linux file system, which kills the child just before its n-th change. Trying every n in
// turn shows what an end at each moment of the work leaves on the disk.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "platform/posix/PosixFileSystem.h"

namespace vantorell::test {

class KillingFileSystem : public platform::posix::PosixFileSystem {
public:
    int killBefore = 0;  // the change before which the process is killed; 0: never
    int changes = 0;

    bool CreateDirectory(const std::string& p) override {
        Change();
        return PosixFileSystem::CreateDirectory(p);
    }
    bool RemoveDirectory(const std::string& p) override {
        Change();
        return PosixFileSystem::RemoveDirectory(p);
    }
    bool DeleteFile(const std::string& p) override {
        Change();
        return PosixFileSystem::DeleteFile(p);
    }
    bool ReplaceFile(const std::string& from, const std::string& to) override {
        Change();
        return PosixFileSystem::ReplaceFile(from, to);
    }
    bool CopyFile(const std::string& from, const std::string& to) override {
        Change();
        return PosixFileSystem::CopyFile(from, to);
    }
    // When set, every move is refused as between two volumes, so the work copies instead.
    bool refuseMoves = false;
    bool MoveWithinVolume(const std::string& from, const std::string& to) override {
        Change();
        return !refuseMoves && PosixFileSystem::MoveWithinVolume(from, to);
    }
    // Copied through the streams, so that every chunk written is a moment of its own.
    void CopyContents(const std::string& from, const std::string& to,
                      const std::function<void(std::uint64_t)>& progress) override {
        IFileSystem::CopyContents(from, to, progress);
    }
    bool SetAttributes(const std::string& p, std::uint32_t attributes) override {
        Change();
        return PosixFileSystem::SetAttributes(p, attributes);
    }
    bool SetLastWriteTime(const std::string& p, const platform::LocalTime& time) override {
        Change();
        return PosixFileSystem::SetLastWriteTime(p, time);
    }
    std::unique_ptr<platform::IWriteStream> OpenWrite(const std::string& p, bool append) override {
        Change();
        auto inner = PosixFileSystem::OpenWrite(p, append);
        if (!inner) return inner;
        return std::make_unique<Writer>(*this, std::move(inner));
    }

private:
    // Every write and the close are moments of their own.
    class Writer : public platform::IWriteStream {
    public:
        Writer(KillingFileSystem& fs, std::unique_ptr<platform::IWriteStream> inner)
            : fs_(fs), inner_(std::move(inner)) {}
        void Write(const char* data, std::size_t size) override {
            fs_.Change();
            inner_->Write(data, size);
        }
        void Close() override {
            fs_.Change();
            inner_->Close();
        }

    private:
        KillingFileSystem& fs_;
        std::unique_ptr<platform::IWriteStream> inner_;
    };

    void Change() {
        if (++changes == killBefore) ::kill(::getpid(), SIGKILL);
    }
};

enum class ChildEnd { Killed, Finished, Failed };

// Runs work in a child process. An exception that leaves work counts as Failed.
template <class Work>
ChildEnd RunInChild(Work&& work) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return ChildEnd::Failed;
    if (pid == 0) {
        int code = 0;
        try {
            work();
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return ChildEnd::Failed;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildEnd::Killed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Finished : ChildEnd::Failed;
}

}  // namespace vantorell::test
