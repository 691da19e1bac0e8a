// Writes as on a file system without unnamed files (O_TMPFILE), for the tests of the
// named files such a file system needs.
#pragma once

#include "platform/framework/core/text_stream.h"

namespace testsupport {

// Makes writes take named files for the life of the object.
class WithoutUnnamedFiles {
 public:
  WithoutUnnamedFiles() { fw::TextOutputStream::UseUnnamedFilesForTesting(false); }
  ~WithoutUnnamedFiles() { fw::TextOutputStream::UseUnnamedFilesForTesting(true); }
  WithoutUnnamedFiles(const WithoutUnnamedFiles&) = delete;
  WithoutUnnamedFiles& operator=(const WithoutUnnamedFiles&) = delete;
};

}  // namespace testsupport
