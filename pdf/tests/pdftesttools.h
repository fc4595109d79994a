// Test helpers: building small documents, saving them to temporary files and
// asking outside PDF tools (qpdf, poppler-utils) about them. A check that needs
// a tool which is not installed fails, naming the tool. Folders, files and
// programs go through the test support library (testsupport/).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pdf/lumpdf.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace lum::pdf::testing {

struct ToolResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

inline bool ToolAvailable(const std::string& tool) {
  return testsupport::ProgramAvailable(tool);
}

// Runs a command line without a shell (testsupport::RunCommand: quotes group
// words, redirections are refused).
inline ToolResult RunTool(const std::string& commandLine) {
  testsupport::RunOptions merged;
  merged.mergeErr = true;
  const testsupport::ProcessResult p = testsupport::RunCommand(commandLine, merged);
  return {p.status, p.out};
}

#define LUM_REQUIRE_TOOL(tool)                                          \
  do {                                                                  \
    if (!::lum::pdf::testing::ToolAvailable(tool))                      \
      GTEST_FAIL() << "outside tool " << (tool) << " is not installed"; \
  } while (0)

// A file name in a temporary folder of its own; the folder goes with the
// object, with whatever a tool wrote beside the file.
class TempPath {
 public:
  explicit TempPath(const std::string& suffix = ".pdf") : FPath(FDir / ("file" + suffix)) {}
  std::string str() const { return FPath; }
  // Quoted for a command line (RunTool).
  std::string q() const { return "'" + FPath + "'"; }

 private:
  testsupport::TempDir FDir{"pdf"};
  std::string FPath;
};

using testsupport::ReadFile;
using testsupport::WriteFile;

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
