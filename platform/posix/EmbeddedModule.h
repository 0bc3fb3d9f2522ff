// A shared object that the program file carries as data: loaded from memory (a memfd), so the
// module can never differ from the program that holds it, and nothing is written to disk.
#pragma once

#include <cstddef>
#include <string>

namespace vantorell::platform::posix {

class EmbeddedModule {
public:
    // Loads the shared object bytes[0, size); name is what the system shows for it.
    // Throws std::runtime_error with the loader's reason when it cannot be loaded.
    EmbeddedModule(const unsigned char* bytes, std::size_t size, const char* name);
    // The module stays loaded until the process ends: objects it made may outlive this one.
    ~EmbeddedModule() = default;
    EmbeddedModule(const EmbeddedModule&) = delete;
    EmbeddedModule& operator=(const EmbeddedModule&) = delete;

    // The address of a symbol of the module; throws std::runtime_error when it is missing.
    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

}  // namespace vantorell::platform::posix
