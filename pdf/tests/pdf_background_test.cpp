// Finished pages compressed on the document's background thread, and the
// page tree built page by page while saving: the worker runs its jobs in
// order, keeps its queue bounded and carries failures back; a long document
// gives the same bytes whichever pages were finished early; a document goes
// cleanly while its pages are still being compressed.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <new>
#include <regex>
#include <thread>
#include <typeinfo>

#include "pdf/lumpdfutil.h"
#include "pdf/tests/pdftesttools.h"

namespace lum::pdf {
namespace {

using testing::RunTool;
using testing::TempPath;

TEST(PdfWorkerThread, RunsJobsInOrderAndCarriesTheFirstFailureBack) {
  struct Case {
    const char* what;
    std::function<void()> fail;
    const std::type_info& type;
  };
  const Case cases[] = {
      {"writer error", [] { throw EPDF("first failure"); }, typeid(EPDF)},
      {"out of memory", [] { throw std::bad_alloc(); }, typeid(std::bad_alloc)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    detail::TWorkerThread worker(2);
    std::vector<int> order;  // written by the jobs, read after Wait
    uint64_t ticket = 0;
    for (int i = 1; i <= 5; ++i) ticket = worker.Add([&order, i] { order.push_back(i); });
    worker.Wait(ticket);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_THROW(worker.Wait(ticket + 1), EPDF);  // never given

    // The failing job waits for the gate, so the jobs after it are queued
    // before anything has failed; the second failure is not the one kept.
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    worker.Add([gate, fail = c.fail] {
      gate.wait();
      fail();
    });
    worker.Add([] { throw EPDF("second failure"); });
    const uint64_t last = worker.Add([&order] { order.push_back(6); });
    open.set_value();
    auto rethrown = [&](const std::function<void()>& call) {
      try {
        call();
      } catch (const std::exception& e) {
        return typeid(e) == c.type &&
               (c.type != typeid(EPDF) || e.what() == std::string("first failure"));
      }
      return false;
    };
    EXPECT_TRUE(rethrown([&] { worker.Wait(last); }));
    // The thread went on with the later jobs.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // From now on every call reports it, an earlier job's wait included.
    EXPECT_TRUE(rethrown([&] { worker.Check(); }));
    EXPECT_TRUE(rethrown([&] { worker.Wait(1); }));
    EXPECT_TRUE(rethrown([&] { worker.Add([] {}); }));
  }
}

TEST(PdfWorkerThread, AtMostMaxWaitingJobsWait) {
  constexpr int kJobs = 20;
  detail::TWorkerThread worker(3);
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> added{0}, ran{0};
  std::atomic<bool> started{false};
  uint64_t lastTicket = 0;
  std::thread producer([&] {
    worker.Add([gate, &started] {
      started = true;
      gate.wait();
    });
    ++added;
    for (int i = 0; i < kJobs; ++i) {
      lastTicket = worker.Add([&ran] { ++ran; });
      ++added;
    }
  });
  // The first job holds the thread; three more wait, and the producer is
  // stuck in its next Add until the gate opens.
  while (!started || worker.Waiting() < 3) std::this_thread::yield();
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_EQ(worker.Waiting(), 3u);
  EXPECT_LE(added.load(), 4);
  EXPECT_EQ(ran.load(), 0);
  open.set_value();
  producer.join();
  worker.Wait(lastTicket);
  EXPECT_EQ(ran.load(), kJobs);
  EXPECT_EQ(worker.Waiting(), 0u);
}

platform::TRGBAImage BgPicture() {
  platform::TRGBAImage px(2, 2);
  px.SetPixel(0, 0, {255, 0, 0, 255});
  px.SetPixel(1, 0, {0, 255, 0, 128});
  px.SetPixel(0, 1, {0, 0, 255, 255});
  px.SetPixel(1, 1, {90, 90, 90, 255});
  return px;
}

// Several times as many pages as may wait for compression, in two sections:
// text in a standard and an embedded font, a picture on every fifth page and
// a link on every seventh. `finish(i)` tells whether page i is finished as
// soon as it is drawn.
constexpr int kBgPages = 3 * static_cast<int>(TPDFDocument::kMaxPagesWaiting) + 5;

void BgDrawPages(TPDFDocument& doc, TPDFOptions options, const std::function<bool(int)>& finish) {
  testing::MakeDeterministic(doc);
  doc.SetOptions(options);
  doc.StartDocument();
  const int helv = doc.AddFont("Helvetica");
  const int sans = doc.AddFont(testing::SansFontPath(), "LiberationSans");
  doc.Images().AddImageItem().SetImage(BgPicture());
  TPDFSection& first = doc.Sections().AddSection();
  TPDFSection& second = doc.Sections().AddSection();
  second.Title = "Appendix";
  for (int i = 0; i < kBgPages; ++i) {
    TPDFPage& page = doc.Pages().AddPage();
    if (i % 4 == 3) page.SetOrientation(ppoLandscape);
    for (int line = 0; line < 60; ++line) {
      page.SetFont(line % 2 ? helv : sans, 8);
      page.SetColor(static_cast<TARGBColor>(line * 0x030507), false);
      page.WriteText(10, 10 + 4 * static_cast<float>(line),
                     "Page " + std::to_string(i) + " line " + std::to_string(line) + " \xC3\xA4");
    }
    page.DrawRect(5, 5, 100, 40, 0.5f, false, true);
    if (i % 5 == 0) page.DrawImage(120, 20, 20, 20, 0);
    if (i % 7 == 0) page.AddExternalLink(10, 10, 40, 5, "https://example.org/" + std::to_string(i));
    (i < 10 ? first : second).AddPage(page);
    if (finish(i)) doc.FinishPage(page);
  }
}

TEST(PdfBackgroundCompression, LongDocumentGivesTheSameBytesWhateverIsFinished) {
  struct Case {
    const char* name;
    TPDFOptions options;
  };
  const Case cases[] = {
      {"compressed, subset, outlines",
       TPDFOptions{poCompressText, poCompressFonts, poSubsetFont, poOutLine}},
      {"compressed, images transparent", TPDFOptions{poCompressText, poUseImageTransparency}},
      {"uncompressed, outlines", TPDFOptions{poOutLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument atSave;
    BgDrawPages(atSave, c.options, [](int) { return false; });
    const std::string expected = testing::SaveToString(atSave);

    TPDFDocument all, some;
    BgDrawPages(all, c.options, [](int) { return true; });
    BgDrawPages(some, c.options, [](int i) { return i % 3 != 1; });
    EXPECT_TRUE(testing::SaveToString(all) == expected);
    EXPECT_TRUE(testing::SaveToString(some) == expected);
    // A second save builds the pages' objects again from the same plan.
    EXPECT_TRUE(testing::SaveToString(all) == expected);

    TempPath path;
    all.SaveToFile(path.str());
    EXPECT_TRUE(testing::ReadFile(path.str()) == expected);
    testing::ExpectQpdfClean(path.str());
    testing::ToolResult info = RunTool("pdfinfo " + path.q());
    EXPECT_TRUE(
        std::regex_search(info.output, std::regex("\nPages: +" + std::to_string(kBgPages) + "\n")))
        << info.output;
  }
}

TEST(PdfBackgroundCompression, FinishedContentIsTheDeflatedPage) {
  TPDFDocument doc;
  testing::MakeDeterministic(doc);
  doc.SetOptions(TPDFOptions{poCompressText});
  doc.StartDocument();
  const int helv = doc.AddFont("Helvetica");
  TPDFSection& section = doc.Sections().AddSection();
  std::vector<std::string> raw;
  for (int i = 0; i < kBgPages; ++i) {
    TPDFPage& page = doc.Pages().AddPage();
    page.SetFont(helv, 9);
    for (int line = 0; line < 40; ++line)
      page.WriteText(10, 10 + static_cast<float>(line) * 5, std::to_string(i * 1000 + line));
    section.AddPage(page);
    raw.push_back(testing::PageContent(doc, page));
    doc.FinishPage(page);
  }
  // Read right after the last page went to the background thread.
  for (int i = kBgPages - 1; i >= 0; --i) {
    TPDFPage& page = doc.Pages()[i];
    ASSERT_TRUE(page.Finished());
    EXPECT_TRUE(page.FinishedDeflated());
    EXPECT_TRUE(page.FinishedContent() == detail::Deflate(raw[static_cast<size_t>(i)]))
        << "page " << i;
  }
}

TEST(PdfBackgroundCompression, DocumentGoesWhilePagesAreCompressed) {
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "started again" : "released unsaved");
    auto doc = std::make_unique<TPDFDocument>();
    BgDrawPages(*doc, TPDFOptions{poCompressText, poCompressFonts}, [](int) { return true; });
    if (restart) {
      // The pending pages are dropped with the old page list.
      doc->StartDocument();
      TPDFPage& page = doc->Pages().AddPage();
      page.DrawLine(0, 0, 50, 50, 1);
      doc->Sections().AddSection().AddPage(page);
      doc->FinishPage(page);
      TempPath path;
      doc->SaveToFile(path.str());
      testing::ExpectQpdfClean(path.str());
      EXPECT_TRUE(
          std::regex_search(RunTool("pdfinfo " + path.q()).output, std::regex("\nPages: +1\n")));
    }
    doc.reset();  // joins the thread; the sanitizer builds report any leak
  }
}

}  // namespace
}  // namespace lum::pdf
