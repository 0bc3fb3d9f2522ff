// The Linux implementations of platform/Platform.h live in this folder.
namespace vantorell::platform::posix {}
