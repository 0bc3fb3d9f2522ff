// File locks kept in memory for the file-system doubles: one holder per path at a time, let go
// when its handle goes. A lock that is busy stays busy, whatever the wait.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/Platform.h"

namespace vantorell::test {

class MemoryLocks {
public:
    platform::LockAttempt Take(const std::string& key) {
        if (!held_->insert(key).second) return {platform::LockOutcome::Busy, nullptr};
        return {platform::LockOutcome::Held, std::make_unique<Handle>(held_, key)};
    }
    bool Held(const std::string& key) const { return held_->count(key) != 0; }

private:
    using Set = std::set<std::string>;
    class Handle : public platform::IFileLock {
    public:
        Handle(std::shared_ptr<Set> held, std::string key)
            : held_(std::move(held)), key_(std::move(key)) {}
        ~Handle() override { held_->erase(key_); }

    private:
        std::shared_ptr<Set> held_;
        std::string key_;
    };
    std::shared_ptr<Set> held_ = std::make_shared<Set>();
};

}  // namespace vantorell::test
