// Differential check of parsing and arithmetic against an independent
// evaluator (tests/formula_oracle.py, run by python3): random formulas over
// integers and floats with every arithmetic operator, signs, brackets and a
// comparison; Python's parser decides the grouping there, its own number
// rules the values. A missing python3 fails the test.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "expr/lumexprpars.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace lum::expr {
namespace {

class Generator {
 public:
  explicit Generator(uint32_t seed) : FRng(seed) {}

  std::string Formula(bool* hasPower) {
    FPower = false;
    std::string s = Sum(0);
    if (Pick(4) == 0 && !FPower) {
      // Comparisons only of power-free sides: powers may differ from the
      // checker's in the last bit, which could flip an equality.
      static const char* const ops[] = {" < ", " > ", " <= ", " >= ", " = ", " <> "};
      std::string rhs = Sum(0);
      if (!FPower) s += ops[Pick(6)] + rhs;
    }
    *hasPower = FPower;
    return s;
  }

 private:
  unsigned Pick(unsigned n) { return static_cast<unsigned>(FRng() % n); }

  std::string Number() {
    switch (Pick(8)) {
      case 0:
        return "0";
      case 1:
        return "3037000500";  // squares past the 64-bit range
      case 2:
        return "9223372036854775807";
      case 3:
        return std::to_string(Pick(4)) + "." + std::to_string(Pick(100)) + "5";
      default:
        return std::to_string(Pick(21));
    }
  }
  std::string Operand(int depth) {
    std::string sign = Pick(5) == 0 ? "-" : "";
    if (depth < 2 && Pick(4) == 0) return sign + "(" + Sum(depth + 1) + ")";
    return sign + Number();
  }
  std::string Power(int depth) {
    std::string s = Operand(depth);
    if (Pick(6) == 0) {
      FPower = true;
      s += "^" + Operand(depth + 1);
    }
    return s;
  }
  std::string Product(int depth) {
    std::string s = Power(depth);
    static const char* const ops[] = {" * ", " / ", " mod "};
    for (unsigned n = Pick(3); n > 0; --n) s += ops[Pick(3)] + Power(depth + 1);
    return s;
  }
  std::string Sum(int depth) {
    std::string s = Product(depth);
    for (unsigned n = Pick(4); n > 0; --n) s += (Pick(2) ? " + " : " - ") + Product(depth);
    return s;
  }

  std::mt19937 FRng;
  bool FPower = false;
};

std::string Evaluate(const std::string& formula) {
  TLumExpressionParser p;
  try {
    p.SetExpression(formula);
    TLumExpressionResult r = p.Evaluate();
    switch (r.ResultType) {
      case rtInteger:
        return "rtInteger\t" + std::to_string(r.ResInteger);
      case rtFloat:
        return "rtFloat\t" + platform::Format("%.17g", r.ResFloat);
      case rtBoolean:
        return std::string("rtBoolean\t") + (r.ResBoolean ? "True" : "False");
      default:
        return "other";
    }
  } catch (const EExprParser& e) {
    // `mod` with a float operand is refused when the tree is checked.
    return std::string("error\ttype");
  } catch (const platform::EDivByZero&) {
    return "error\tzerodivide";
  } catch (const platform::EZeroDivide&) {
    return "error\tzerodivide";
  } catch (const platform::EInvalidOp& e) {
    return std::string("error\t") +
           (std::string(e.what()) == "Floating point overflow" ? "overflow" : "invalid");
  } catch (const platform::EConvertError&) {
    return "error\tconvert";
  }
}

bool Same(const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return true;
  if (ours.rfind("rtFloat\t", 0) != 0 || theirs.rfind("rtFloat\t", 0) != 0) return false;
  double a = std::strtod(ours.c_str() + 8, nullptr);
  double b = std::strtod(theirs.c_str() + 8, nullptr);
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

TEST(Oracle, RandomArithmeticAgreesWithPython) {
  ASSERT_EQ(testsupport::RunProgram({"python3", "-c", "pass"}).status, 0)
      << "the outside checker python3 is not installed";
  const testsupport::TempDir dir("expr-oracle");
  const std::string in = dir / "formulas.txt", out = dir / "expected.txt";

  Generator gen(20261215);
  std::vector<std::string> formulas, ours;
  {
    std::ofstream f(in);
    for (int i = 0; i < 600; ++i) {
      bool power;
      std::string formula = gen.Formula(&power);
      formulas.push_back(formula);
      ours.push_back(Evaluate(formula));
      f << formula << "\n";
    }
  }
  const std::string script = std::string(LUM_SOURCE_DIR) + "/expr/tests/formula_oracle.py";
  const testsupport::ProcessResult run = testsupport::RunProgram({"python3", script, in, out});
  ASSERT_EQ(0, run.status) << run.err;
  std::ifstream f(out);
  std::string line;
  size_t i = 0, errors = 0, floats = 0;
  while (std::getline(f, line) && i < formulas.size()) {
    EXPECT_TRUE(Same(ours[i], line))
        << formulas[i] << "\n  ours:   " << ours[i] << "\n  python: " << line;
    errors += line.rfind("error", 0) == 0;
    floats += line.rfind("rtFloat", 0) == 0;
    ++i;
  }
  EXPECT_EQ(formulas.size(), i);
  // The generated mix reaches the interesting paths.
  EXPECT_GT(errors, 10u);
  EXPECT_GT(floats, 50u);
}

}  // namespace
}  // namespace lum::expr
