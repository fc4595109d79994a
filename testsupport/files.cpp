/*
 * Reads and writes whole files in binary mode, both readers opening through OpenForReading and
 * both writers ending in Write, so the checks that throw sit in these two helpers.
 */
#include "testsupport/files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lum::testsupport {

namespace {

std::ifstream OpenForReading(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A directory can open without an error on Linux and then read as empty, so it is refused here.
  if (!in || std::filesystem::is_directory(path))
    throw std::runtime_error("cannot read " + path.string());
  return in;
}

void Write(const std::filesystem::path& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  // Closing flushes the buffer, so the test below also sees errors that show up just then.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in = OpenForReading(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in = OpenForReading(path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  Write(path, bytes.data(), bytes.size());
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  Write(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace lum::testsupport
