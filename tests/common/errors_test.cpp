#include "common/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace qy {
namespace {

struct KindCase {
  std::string name;              // ClassName, as the reports name the kind
  std::function<void()> raise;   // throws the kind with the text "text"
  bool streamError;              // caught as an EStreamError too
};

// Each kind is caught as itself and as what it derives from, and reports its
// own name beside the text it was given; a stream kind keeps its system code.
TEST(ErrorKinds, NameTextAndBase) {
  const std::vector<KindCase> cases = {
      {"EReadError", [] { throw EReadError("text", ENOSPC); }, true},
      {"EWriteError", [] { throw EWriteError("text", ENOSPC); }, true},
      {"EFOpenError", [] { throw EFOpenError("text", ENOSPC); }, true},
      {"EFCreateError", [] { throw EFCreateError("text", ENOSPC); }, true},
      {"EListError", [] { throw EListError("text"); }, false},
      {"EInOutError", [] { throw EInOutError("text"); }, false},
      {"EConvertError", [] { throw EConvertError("text"); }, false},
      {"EBZCompressionError", [] { throw EBZCompressionError("text"); }, false},
      {"EBZDecompressionError", [] { throw EBZDecompressionError("text"); }, false},
      {"EDigestMismatch", [] { throw EDigestMismatch("text"); }, false},
      {"EInvalidGraphic", [] { throw EInvalidGraphic("text"); }, false},
      {"EInvalidOperation", [] { throw EInvalidOperation("text"); }, false},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      ADD_FAILURE() << "nothing raised";
    } catch (const EStreamError& e) {
      EXPECT_TRUE(c.streamError);
      EXPECT_EQ(e.ClassName(), c.name);
      EXPECT_STREQ(e.what(), "text");
      EXPECT_EQ(e.SystemCode(), ENOSPC);
    } catch (const Exception& e) {
      EXPECT_FALSE(c.streamError);
      EXPECT_EQ(e.ClassName(), c.name);
      EXPECT_STREQ(e.what(), "text");
    }
  }
}

TEST(ErrorKinds, KindsAreToldApartAndStreamErrorsDefaultToEio) {
  EXPECT_THROW(throw EReadError("text"), EReadError);
  try {
    throw EWriteError("text");
  } catch (const EReadError&) {
    ADD_FAILURE() << "a write error caught as a read error";
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.SystemCode(), EIO);
  }
  try {
    throw EListError("text");
  } catch (const EConvertError&) {
    ADD_FAILURE() << "a list error caught as a conversion error";
  } catch (const EListError& e) {
    EXPECT_EQ(std::string(e.ClassName()), "EListError");
  }
  EXPECT_EQ(std::string(Exception("text").ClassName()), "Exception");
}

}  // namespace
}  // namespace qy
