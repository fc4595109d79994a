// Test helpers: building small documents, saving them to temporary files and
// asking outside PDF tools (qpdf, poppler-utils) about them. A check that needs
// a tool which is not installed fails, naming the tool.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "pdf/lumpdf.h"

namespace lum::pdf::testing {

struct ToolResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

inline bool ToolAvailable(const std::string& tool) {
  std::string cmd = "command -v " + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline ToolResult RunTool(const std::string& commandLine) {
  ToolResult r;
  std::string cmd = commandLine + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

#define LUM_REQUIRE_TOOL(tool)                                          \
  do {                                                                  \
    if (!::lum::pdf::testing::ToolAvailable(tool))                      \
      GTEST_FAIL() << "outside tool " << (tool) << " is not installed"; \
  } while (0)

// A file in the system's temporary folder, removed when the object goes.
class TempPath {
 public:
  explicit TempPath(const std::string& suffix = ".pdf") {
    std::random_device rd;
    FPath = std::filesystem::temp_directory_path() /
            ("lumpdf_test_" + std::to_string(rd()) + "_" + std::to_string(rd()) + suffix);
  }
  ~TempPath() {
    std::error_code ec;
    std::filesystem::remove(FPath, ec);
  }
  std::string str() const { return FPath.string(); }
  // Quoted for a shell command line.
  std::string q() const { return "'" + FPath.string() + "'"; }

 private:
  std::filesystem::path FPath;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The repository's bundled TrueType font.
inline std::string SansFontPath() {
  return std::string(LUM_SOURCE_DIR) + "/fonts/LiberationSans-Regular.ttf";
}

// A document with a fixed clock and ID, so that its bytes do not change.
inline void MakeDeterministic(TPDFDocument& doc) {
  doc.SetFixedClock(46000.5, 60);
  doc.SetFixedDocumentID("0123456789abcdef0123456789abcdef");
}

// Everything the content objects of a page write, from a clean stream state.
inline std::string PageContent(TPDFDocument& doc, TPDFPage& page) {
  doc.ForgetContentState();
  std::string out;
  for (size_t i = 0; i < page.ObjectCount(); ++i) page.Object(i)->Write(out);
  return out;
}

// Saves and checks the file with qpdf --check: no errors, no warnings.
inline void ExpectQpdfClean(const std::string& path) {
  if (!ToolAvailable("qpdf")) {
    ADD_FAILURE() << "outside tool qpdf is not installed";
    return;
  }
  ToolResult r = RunTool("qpdf --check '" + path + "'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("No syntax or stream encoding errors"), std::string::npos) << r.output;
}

// The whole file as SaveToStream writes it.
inline std::string SaveToString(TPDFDocument& doc) {
  std::string out;
  doc.SaveToStream(out);
  return out;
}

// The text of numbered object n, from "n 0 obj" up to (not including) its
// "endobj"; "" when the file has no such object.
inline std::string ObjectText(const std::string& pdf, int n) {
  std::string head = "\r\n" + std::to_string(n) + " 0 obj\r\n";
  size_t p = pdf.find(head);
  if (p == std::string::npos) return "";
  size_t e = pdf.find("endobj", p);
  return pdf.substr(p + 2, e - p - 2);
}

}  // namespace lum::pdf::testing
