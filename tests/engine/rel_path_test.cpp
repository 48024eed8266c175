/*
 * Table-driven check of IsInsideClientFolder: each RelPathCase pairs a path with whether it stays
 * inside the client folder. In the table, dots inside a name ("..x", "x..", "...") stay inside,
 * while a ".." component after either separator, a leading separator, a drive letter or a colon
 * anywhere leads out.
 */
#include "updater/engine/rel_path.h"

#include <gtest/gtest.h>

namespace qy {
namespace {

struct RelPathCase {
  const char* path;
  bool inside;
};
// Cases show up by their name in the test list.
void PrintTo(const RelPathCase& c, std::ostream* os) { *os << c.path; }


class RelPaths : public ::testing::TestWithParam<RelPathCase> {};

TEST_P(RelPaths, StayInsideTheClientFolderOrNot) {
  EXPECT_EQ(IsInsideClientFolder(GetParam().path), GetParam().inside) << GetParam().path;
}

// Both "\\" and "/" separators appear on each side, so neither can count as a plain name
// character.
INSTANTIATE_TEST_SUITE_P(
    Table, RelPaths,
    ::testing::Values(RelPathCase{"x.dll", true}, RelPathCase{"data\\sub\\f.dat", true},
                      RelPathCase{"sub\\..x.dat", true}, RelPathCase{"..x", true}, RelPathCase{"x..", true},
                      RelPathCase{"a\\.\\b", true}, RelPathCase{"...\\x", true},
                      RelPathCase{"..\\x.dll", false}, RelPathCase{"../x.dll", false}, RelPathCase{"..", false},
                      RelPathCase{"sub\\..", false}, RelPathCase{"sub\\..\\x", false},
                      RelPathCase{"sub/../x", false}, RelPathCase{"a\\b/..\\c", false},
                      RelPathCase{"\\x.dll", false}, RelPathCase{"/x.dll", false},
                      RelPathCase{"C:x.dll", false}, RelPathCase{"C:\\x.dll", false},
                      RelPathCase{"sub\\x:y", false}));

}  // namespace
}  // namespace qy
