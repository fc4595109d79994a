// Whole-file reads and writes for tests. A file that cannot be read or
// written raises std::runtime_error naming it, so a missing output fails the
// test with a clear message instead of comparing as empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lum::testsupport {

std::string ReadFile(const std::filesystem::path& path);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

// Creates or replaces the file.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace lum::testsupport
