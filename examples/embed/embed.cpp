// embed DESIGN.json OUT.pdf NAME=TABLE.dbf [NAME=TABLE.dbf ...] [--fonts DIR]
// Renders a report design over named tables through the lumreport library.
#include <lumreport/lumreport.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  // The smallest accepted call has the program name, the design, the output and one further
  // argument.
  if (argc < 4) {
    std::cerr << "usage: embed DESIGN.json OUT.pdf NAME=TABLE.dbf... [--fonts DIR]\n";
    return 2;
  }
  try {
    lumreport::Report report = lumreport::Report::fromFile(argv[1]);
    for (int i = 3; i < argc; ++i) {
      const std::string arg = argv[i];
      // A --fonts without a folder after it falls through to the last branch and ends with the
      // usage code 2.
      if (arg == "--fonts" && i + 1 < argc) {
        lumreport::addFontFolder(argv[++i]);
      } else if (const auto eq = arg.find('='); eq != std::string::npos && eq > 0) {
        // Splits at the first equals sign, so the table path may contain more of them.
        report.bindData(arg.substr(0, eq), arg.substr(eq + 1));
      } else {
        std::cerr << "embed: not NAME=TABLE.dbf: " << arg << "\n";
        return 2;
      }
    }
    const int pages = report.render(argv[2]);
    std::cout << argv[2] << ": " << pages << " page(s)\n";
  } catch (const lumreport::Error& e) {
    // Library errors exit with 1, bad arguments with 2.
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
