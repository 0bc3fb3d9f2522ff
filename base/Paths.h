// Folder and server path texts.
#pragma once

#include <string>

namespace vantorell {

// Every "/" turned into "\"; an empty text stays empty; a trailing "\" is added when missing.
std::string IsDir(const std::string& path);
// Every "\" turned into "/".
std::string LinDir(const std::string& path);

}  // namespace vantorell
