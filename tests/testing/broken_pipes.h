#pragma once

// Included by the tests whose process talks HTTPS through the Dyn client. The client asks
// libcurl to leave signals alone (CURLOPT_NOSIGNAL, for threads), and OpenSSL writes to its
// socket with plain write(): a close_notify sent on a connection the peer has already closed
// then raises SIGPIPE, whose default ends the process. The plug-in ignores it process-wide
// before it serves; a test process must do the same to run the client as the plug-in runs it.

#include "platform/platform.h"

namespace testing_vn {

inline const bool kBrokenPipesIgnored = [] {
  platform::IgnoreBrokenPipes();
  return true;
}();

}  // namespace testing_vn
